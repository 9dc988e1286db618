"""Where the programs under test are, what they print, and how a test talks
to one through pipes without ever waiting past its deadline; the helpers
every suite shares (the deadline, waiting for a state, the skip status and
the way a suite ends).

CTest passes the built programs in the environment: ROLLNODES and SEEKTEN
hold their paths, and PROGRAM_RUNNER, when set, is a command that runs them
(for example `wine` for a Windows build). The programs themselves get an
environment of the test's making (environment()), never the caller's.
"""

import contextlib
import os
import select
import shlex
import signal
import subprocess
import sys
import time
import unittest

# How long a test waits for anything a program (or a shell, or the
# terminal) should do; one that has not done it by then is faulty. Generous
# enough for a loaded machine of two cores: a passing test never waits this
# long, as every wait ends as soon as the state it waits for is there.
DEADLINE = 30.0
# CTest's skip status (SKIP_RETURN_CODE in tests/CMakeLists.txt).
SKIPPED = 77


class Timeout(AssertionError):
    """A state a test waited for never came by its deadline."""


def wait_until(check, what, describe=lambda: "", pause=lambda: time.sleep(0.01),
               deadline=DEADLINE):
    """Calls check() until it gives a true value, and returns that value;
    pause() runs between two calls (say, to take in a terminal's output).
    When the deadline passes first, raises Timeout with `what` (the fault:
    "the program did not end") and what describe() tells."""
    end = time.monotonic() + deadline
    while True:
        result = check()
        if result:
            return result
        if time.monotonic() > end:
            detail = describe()
            raise Timeout(what + (f"; {detail}" if detail else ""))
        pause()


# A fast typist's next key, for the cases that type one that soon.
TYPIST_GAP = 0.04


def timed_rounds(deadline=DEADLINE):
    """Counts the rounds of a case that times the program against a person:
    a round that the machine's load made too slow to tell anything is run
    again, for as long as any other wait lasts, so that only a program that
    is slow in every round of the deadline fails, never a busy machine."""
    end = time.monotonic() + deadline
    rounds = 0
    while rounds == 0 or time.monotonic() < end:
        yield rounds
        rounds += 1


# The terminal the programs are told they are on, whatever the caller's
# TERM: one that can clear. The tests of a terminal that cannot set theirs.
TERMINAL = "xterm"


def environment(**settings):
    """The whole environment a test starts a program (or a shell) with:
    of the caller's, only PATH, HOME and Wine's own settings (WINEPREFIX and
    the like, for a Windows build); TERM=TERMINAL; then `settings`, where
    None leaves a name out."""
    kept = {name: value for name, value in os.environ.items()
            if name in ("PATH", "HOME") or name.startswith("WINE")}
    chosen = kept | {"TERM": TERMINAL} | settings
    return {name: value for name, value in chosen.items() if value is not None}


def command(name):
    path = os.environ.get(name.upper())
    if not path:
        raise SystemExit(f"{name.upper()} must name the {name} program to test")
    return shlex.split(os.environ.get("PROGRAM_RUNNER", "")) + [path]


MENU = (b"\n\n\n1.INSERT NODE\n\n2.INSERT NODE AT SPACIFIC POSITION\n\n"
        b"3.DELETE NODE\n\n4.TRAVERS\n\n0.EXITn\n\n= ")
ROLLNO = b"Enter Rollno= "
POSITION = b"\nEnter Position= "
HEADING = b"\n\nTravers\n\n"
EMPTY = b"\n\nList Is Empty"
NOT_FOUND = b"\n\nPosition Not Found"
CLEAR = b"\x1b[H\x1b[2J"
# Asked of the terminal for the length of a key wait: mark pastes, and no
# more.
PASTE_MARKS_ON = b"\x1b[?2004h"
PASTE_MARKS_OFF = b"\x1b[?2004l"


def without_paste_marks(shown):
    return shown.replace(PASTE_MARKS_ON, b"").replace(PASTE_MARKS_OFF, b"")


def paste_dropped(lines, program="rollnodes"):
    """The line that says a key wait dropped a paste of `lines` lines."""
    return (b"%s: pasted at a key wait; %d %s\n"
            % (program.encode(), lines, b"line was dropped" if lines == 1 else b"lines were dropped"))


# seekten's heading and first prompt, and its line when input ends early.
SEEKTEN_START = b"\n    -:Enter the list:-\nEnter No= "
SEEKTEN_ENDED_EARLY = (b"seekten: input ended before all eleven numbers were "
                       b"read; no search was made\n")


def bad_number(name):
    """The line a program writes on standard error after bad input."""
    return name.encode() + b": please type a whole number from -32768 to 32767\n"


def ended(transcript):
    """Standard output as a program leaves it: its last line ended."""
    return transcript if transcript.endswith(b"\n") or not transcript else transcript + b"\n"


def listing(*numbers):
    """What a traverse prints for these roll numbers."""
    return HEADING + b"".join(b"\n%d\n" % n for n in numbers)


def read_until(fd, text, got=b"", deadline=DEADLINE):
    """Reads a pipe, after the bytes already `got`, until `text` is among
    them; returns them all. Fails when the deadline passes or the pipe
    ends first."""
    end = time.monotonic() + deadline
    while text not in got:
        ready, _, _ = select.select([fd], [], [], max(end - time.monotonic(), 0))
        if not ready:
            raise Timeout(f"{text!r} never arrived; got {got[-200:]!r}")
        chunk = os.read(fd, 65536)
        if not chunk:
            raise AssertionError(f"output ended before {text!r}; got {got[-200:]!r}")
        got += chunk
    return got


def read_to_end(fd, deadline=DEADLINE):
    """Reads a pipe to its end and returns all it gave; fails when it does
    not end by the deadline."""
    end = time.monotonic() + deadline
    got = bytearray()
    while True:
        ready, _, _ = select.select([fd], [], [], max(end - time.monotonic(), 0))
        if not ready:
            raise Timeout(f"output never ended; got {len(got)} bytes, "
                          f"ending {bytes(got[-200:])!r}")
        chunk = os.read(fd, 1 << 20)
        if not chunk:
            return bytes(got)
        got += chunk


def write_within(fd, data, deadline=DEADLINE):
    """Writes all of `data` to a pipe that the program must keep draining;
    fails when it stops taking bytes for `deadline` seconds."""
    view = memoryview(data)
    while view:
        _, ready, _ = select.select([], [fd], [], deadline)
        if not ready:
            raise Timeout(f"the program stopped reading with "
                          f"{len(view)} bytes still to write")
        view = view[os.write(fd, view[:65536]):]


def _left_in(stream):
    """What a killed program's pipe still holds, without waiting long."""
    if stream is None or stream.closed:
        return b""
    got = b""
    while select.select([stream], [], [], 1.0)[0]:
        chunk = os.read(stream.fileno(), 65536)
        if not chunk:
            break
        got += chunk
    return got


@contextlib.contextmanager
def started(name, **popen):
    """Starts the program (with subprocess.Popen's arguments) for a `with`
    block and makes sure it is gone afterwards. A block that fails (an
    assertion, a deadline) kills it instead of waiting for a program that
    may never end, and so does one that the program outlives by the
    deadline; the failure then shows what the program left on its pipes."""
    process = subprocess.Popen(command(name), env=environment(), **popen)
    try:
        yield process
        process.wait(timeout=DEADLINE)
    except BaseException as error:
        process.kill()
        shown = (f"; the run: stdout ...{_left_in(process.stdout)[-200:]!r}, "
                 f"stderr {_left_in(process.stderr)!r}")
        process.wait()
        if isinstance(error, (AssertionError, subprocess.TimeoutExpired)):
            raise AssertionError(f"{error}{shown}") from error
        raise
    finally:
        for stream in (process.stdin, process.stdout, process.stderr):
            if stream is not None:
                with contextlib.suppress(OSError):  # a pipe to a program gone
                    stream.close()


def _signals_at_their_defaults():
    """A signal that the caller ignored or blocked (a shell without job
    control ignores SIGINT and SIGQUIT in what it starts with `&`, nohup
    ignores SIGHUP) would stay so in every program the tests start, and a
    test of Ctrl-C would wait in vain: the tests start theirs with every
    signal at its default, as a shell at a terminal does. Python's own
    choices stay (it ignores SIGPIPE and SIGXFSZ): each run puts those back
    for its program."""
    signal.pthread_sigmask(signal.SIG_SETMASK, set())
    for sig in signal.valid_signals():
        if sig in (signal.SIGPIPE, signal.SIGXFSZ, signal.SIGKILL, signal.SIGSTOP):
            continue
        try:
            if signal.getsignal(sig) == signal.SIG_IGN:
                signal.signal(sig, signal.SIG_DFL)
        except (OSError, ValueError):
            pass  # a signal Python cannot set


def main():
    """Runs the calling script's tests, naming each and the reason of each
    skip. A suite that passed with some cases skipped (a tool missing) ends
    with the skip status, so that a skip is never counted as a pass."""
    _signals_at_their_defaults()
    result = unittest.main(module="__main__", verbosity=2, exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(SKIPPED if result.skipped else 0)
