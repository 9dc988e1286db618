"""Runs whose standard input or output fails or misbehaves: a full disk, a
closed descriptor, a directory as input, a reader that goes away,
non-blocking pipes, and a producer that stops in the middle of a line. A
failure must end the program with status 1 and one line on standard error
that names the program and what failed; a non-blocking descriptor must
change nothing; a bad answer is reported before its line is over.

Every wait has a deadline: a faulty program fails its case, with its run
shown, and is killed."""

import array
import errno
import fcntl
import os
import re
import signal
import subprocess
import tempfile
import termios
import unittest

import programs
from programs import (DEADLINE, MENU, ROLLNO, SEEKTEN_ENDED_EARLY,
                      SEEKTEN_START, bad_number, ended, listing, read_to_end,
                      read_until, started, wait_until, write_within)

UNDER_WINE = bool(os.environ.get("PROGRAM_RUNNER"))

# A short rollnodes session and its transcript.
SESSION = b"1\n5\n-1\n4\n0\n"
SESSION_OUT = MENU + ROLLNO * 2 + MENU + listing(5) + MENU
SEEKTEN_SESSION = b"1 2 3 4 5 6 7 8 9 10 3\n"


def set_non_blocking(fd):
    fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) | os.O_NONBLOCK)


def pipe_fill(fd):
    """How many bytes wait in a pipe."""
    count = array.array("i", [0])
    fcntl.ioctl(fd, termios.FIONREAD, count)
    return count[0]


# Each run gives (stdout, stderr, status); stdout is None when it went
# elsewhere.

def run_with(name, stdin_bytes, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
             preexec_fn=None):
    with started(name, stdin=stdin, stdout=stdout, stderr=subprocess.PIPE,
                 preexec_fn=preexec_fn) as process:
        out, err = process.communicate(stdin_bytes, timeout=DEADLINE)
    return out, err, process.returncode


def stdout_on_full_disk(name, stdin_bytes):
    with open("/dev/full", "wb") as full:
        return run_with(name, stdin_bytes, stdout=full)


def stdout_closed(name, stdin_bytes):
    return run_with(name, stdin_bytes, stdout=None, preexec_fn=lambda: os.close(1))


def stdin_a_directory(name, _):
    root = os.open("/", os.O_RDONLY)
    try:
        return run_with(name, None, stdin=root)
    finally:
        os.close(root)


def stdin_closed(name, _):
    return run_with(name, None, stdin=None, preexec_fn=lambda: os.close(0))


def non_blocking_stdin_with_a_pause(name, stdin_bytes):
    """The session in two parts through a non-blocking pipe: the program
    meets an empty pipe between them and must wait, not end."""
    reader, writer = os.pipe()
    set_non_blocking(reader)
    with started(name, stdin=reader, stdout=subprocess.PIPE,
                 stderr=subprocess.PIPE) as process:
        os.close(reader)
        try:
            half = stdin_bytes.index(b"\n") + 1
            write_within(writer, stdin_bytes[:half])
            # The first answer's prompt is out: the program now finds the
            # pipe empty.
            got = read_until(process.stdout.fileno(), ROLLNO)
            write_within(writer, stdin_bytes[half:])
        finally:
            os.close(writer)
        got += read_to_end(process.stdout.fileno())
        return got, read_to_end(process.stderr.fileno()), process.wait(timeout=DEADLINE)


def pipe_left_open_after(first, rest=b""):
    """Writes `first`, which ends inside a bad answer's line, and keeps the
    pipe open: the message must be on standard error before anything more
    is written. Then `rest` goes through the pipe, which the program must
    keep draining, and the pipe ends."""
    def run(name, _):
        reader, writer = os.pipe()
        with started(name, stdin=reader, stdout=subprocess.PIPE,
                     stderr=subprocess.PIPE) as process:
            os.close(reader)
            try:
                write_within(writer, first)
                err = read_until(process.stderr.fileno(), b"\n")
                write_within(writer, rest)
            finally:
                os.close(writer)
            out = read_to_end(process.stdout.fileno())
            err += read_to_end(process.stderr.fileno())
            return out, err, process.wait(timeout=DEADLINE)
    return run


def non_blocking_stdout_read_late(name, stdin_bytes):
    """A non-blocking output pipe that nobody reads until it is full: the
    program must wait for room, not drop what does not fit."""
    reader, writer = os.pipe()
    set_non_blocking(writer)
    with tempfile.TemporaryFile() as script:
        script.write(stdin_bytes)
        script.seek(0)
        with started(name, stdin=script, stdout=writer,
                     stderr=subprocess.PIPE) as process:
            os.close(writer)
            try:
                # Small writes share the pipe's pages, so full is within a
                # page of its capacity.
                full = fcntl.fcntl(reader, fcntl.F_GETPIPE_SZ) - os.sysconf("SC_PAGE_SIZE")
                wait_until(lambda: pipe_fill(reader) >= full, "the output pipe never filled")
                got = read_to_end(reader)
            finally:
                os.close(reader)
            return got, read_to_end(process.stderr.fileno()), process.wait(timeout=DEADLINE)


def reader_leaves(sigpipe):
    """An endless producer of choice 4 and a reader that takes the first
    bytes and goes; SIGPIPE is left to the program as `sigpipe` says."""
    def run(name, _):
        with subprocess.Popen(["yes", "4"], stdout=subprocess.PIPE) as producer:
            try:
                with started(name, stdin=producer.stdout, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE,
                             preexec_fn=lambda: signal.signal(signal.SIGPIPE, sigpipe)
                             ) as process:
                    producer.stdout.close()
                    got = read_until(process.stdout.fileno(), MENU[:10])[:10]
                    process.stdout.close()
                    status = process.wait(timeout=DEADLINE)
                    return got, read_to_end(process.stderr.fileno()), status
            finally:
                producer.kill()
    return run


def long_list_session(count):
    numbers = [n % 30000 for n in range(count)]
    stdin = b"1\n" + b"".join(b"%d\n" % n for n in numbers) + b"-1\n4\n0\n"
    out = MENU + ROLLNO * (count + 1) + MENU + listing(*numbers) + MENU
    return stdin, out


LONG_SESSION, LONG_SESSION_OUT = long_list_session(40000)

WRITE = "cannot write standard output"
READ = "cannot read standard input"

# (fault, program, how it runs, its input, expected stdout or None,
#  expected status, what stderr says: (what failed, errno), its exact bytes,
#  or None when it is empty)
CASES = [
    ("stdout on a full disk", "rollnodes", stdout_on_full_disk, SESSION,
     None, 1, (WRITE, errno.ENOSPC)),
    ("stdout on a full disk", "seekten", stdout_on_full_disk, SEEKTEN_SESSION,
     None, 1, (WRITE, errno.ENOSPC)),
    ("stdout closed", "rollnodes", stdout_closed, SESSION,
     None, 1, (WRITE, errno.EBADF)),
    ("stdout closed", "seekten", stdout_closed, SEEKTEN_SESSION,
     None, 1, (WRITE, errno.EBADF)),
    ("stdin a directory", "rollnodes", stdin_a_directory, None,
     MENU, 1, (READ, errno.EISDIR)),
    ("stdin a directory", "seekten", stdin_a_directory, None,
     b"\n    -:Enter the list:-\nEnter No= ", 1, (READ, errno.EISDIR)),
    ("stdin closed", "rollnodes", stdin_closed, None,
     MENU, 1, (READ, errno.EBADF)),
    ("stdin closed", "seekten", stdin_closed, None,
     b"\n    -:Enter the list:-\nEnter No= ", 1, (READ, errno.EBADF)),
    ("non-blocking stdin with a pause", "rollnodes",
     non_blocking_stdin_with_a_pause, SESSION, SESSION_OUT, 0, None),
    ("non-blocking stdout read late", "rollnodes",
     non_blocking_stdout_read_late, LONG_SESSION, LONG_SESSION_OUT, 0, None),
    ("reader leaves while SIGPIPE is ignored", "rollnodes",
     reader_leaves(signal.SIG_IGN), None, MENU[:10], 1, (WRITE, errno.EPIPE)),
    ("a bad roll number, its line left open", "rollnodes",
     pipe_left_open_after(b"1\nabc"), None, MENU + ROLLNO * 2 + MENU, 0,
     bad_number("rollnodes")),
    ("a bad number, its line left open", "seekten",
     pipe_left_open_after(b"abc"), None, SEEKTEN_START + b"\nEnter No= ", 1,
     bad_number("seekten") + SEEKTEN_ENDED_EARLY),
    # As from /dev/zero: a line without end, longer than the input buffer.
    ("NUL bytes without a line end", "rollnodes",
     pipe_left_open_after(b"\0" * 100_000, b"\0" * 1_000_000), None, MENU * 2, 0,
     bad_number("rollnodes")),
]


class Failures(unittest.TestCase):
    def assertSaid(self, name, err, what, code):
        if UNDER_WINE:
            # The reason is the system's text, which is Wine's own wording.
            self.assertRegex(err, re.compile(
                b"^" + re.escape(f"{name}: {what}: ".encode()) + b"[^\n]+\n$"))
        else:
            self.assertEqual(err, f"{name}: {what}: {os.strerror(code)}\n".encode())

    def test_failures_end_with_status_1_and_a_named_message(self):
        for fault, name, run, stdin, out, status, said in CASES:
            with self.subTest(fault, program=name):
                got, err, got_status = run(name, stdin)
                # A failure shows the whole run, not only its first wrong part.
                whole_run = f"stdout {got!r}, stderr {err!r}, status {got_status}"
                # Only a failed standard output leaves its last line open.
                output_failed = isinstance(said, tuple) and said[0] == WRITE
                if out is not None:
                    self.assertEqual(got, out if output_failed else ended(out),
                                     whole_run[-2000:])
                self.assertEqual(got_status, status, whole_run)
                if said is None or isinstance(said, bytes):
                    self.assertEqual(err, said or b"", whole_run)
                else:
                    self.assertSaid(name, err, *said)

    def test_a_diagnostic_that_cannot_be_written_fails_the_run(self):
        script = b"1\n5 x 7\n-1\n4\n0\n"
        shown = ended(MENU + ROLLNO * 3 + MENU + listing(5) + MENU)
        for where, stderr in (("closed", None), ("a full disk", "/dev/full")):
            with self.subTest(stderr=where):
                with open(stderr or os.devnull, "wb") as target:
                    done = subprocess.run(
                        programs.command("rollnodes"), input=script, stdout=subprocess.PIPE,
                        stderr=target if stderr else None, env=programs.environment(),
                        timeout=DEADLINE,
                        preexec_fn=None if stderr else lambda: os.close(2))
                self.assertEqual((done.stdout, done.returncode), (shown, 1))

    # The shim is built for Linux: there every run must have it.
    if not UNDER_WINE:
        def test_a_failure_that_only_the_close_reports_fails_the_run(self):
            shim = os.environ.get("CLOSE_FAILS")
            self.assertTrue(shim, "CLOSE_FAILS must name the library whose close fails")
            # AddressSanitizer would otherwise insist on being loaded first.
            env = programs.environment(LD_PRELOAD=shim, ASAN_OPTIONS="verify_asan_link_order=0")
            for name, script, out in (("rollnodes", SESSION, SESSION_OUT),
                                      ("seekten", SEEKTEN_SESSION, None)):
                with self.subTest(program=name):
                    done = subprocess.run(programs.command(name), input=script,
                                          capture_output=True, env=env, timeout=DEADLINE)
                    if out is not None:
                        self.assertEqual(done.stdout, ended(out))
                    self.assertEqual(done.returncode, 1, done.stderr)
                    self.assertSaid(name, done.stderr, "cannot write standard output", errno.EIO)

    # Windows has no SIGPIPE: there a reader gone is the write failure of
    # the case above, whatever the signal's setting.
    if not UNDER_WINE:
        def test_broken_pipe_at_default_sigpipe_ends_by_the_signal(self):
            _, err, status = reader_leaves(signal.SIG_DFL)("rollnodes", None)
            self.assertEqual((status, err), (-signal.SIGPIPE, b""))


if __name__ == "__main__":
    programs.main()
