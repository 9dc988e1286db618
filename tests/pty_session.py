"""A program run in a pseudo-terminal of its own, as a person would run it.

The session keeps the terminal's slave side open, so the test can read the
terminal's modes at any time, and reads what the program shows from the
master side. Every wait has a deadline; nothing sleeps and hopes.

With stdin (bytes), standard input is a pipe that holds them and then
ends; with stdout_pipe, standard output is a pipe whose bytes read_stdout()
returns. The other streams stay on the terminal.

The program's environment is env, or else programs.environment(): never
the caller's, whose TERM would decide what the program draws. The
signals in `ignored` are ignored when it starts, as under nohup. The
terminal reports a window of `size` (rows, columns).

With job_control, a tiny shell stands between the terminal and the program:
it puts the program in its own foreground process group, and when the
program stops (Ctrl-Z) it takes the terminal back, prints STOPPED_MARK and
waits for a line ("fg") before it hands the terminal back and continues the
program.
"""

import array
import errno
import fcntl
import os
import select
import signal
import struct
import termios
import threading
import time

from programs import (ATTRIBUTES_QUERY, DEADLINE, PASTE_MODE_QUERY, Timeout, environment,
                      paste_dropped, wait_until)

STOPPED_MARK = b"<stopped>"
# What a terminal answers to the programs' queries.
ANSWERS = {"paste mode": (PASTE_MODE_QUERY, b"\x1b[?2004;1$y"),
           "attributes": (ATTRIBUTES_QUERY, b"\x1b[?62;22c")}


def on_screen(text):
    """The text as the terminal shows it: each line end becomes CR LF."""
    return text.replace(b"\n", b"\r\n")


def window_end(text, rows, columns):
    """The end of `text` that a window of rows and columns holds: its last
    lines that fit whole, a line taking a row for each `columns` characters
    or fewer, after the last rows of the line the window's top cuts."""
    kept = []
    used = 0
    for line in reversed(text.split(b"\n")):
        needs = max(1, -(-len(line.decode()) // columns))
        if used + needs > rows:
            if used < rows:
                kept.append(line[(needs - (rows - used)) * columns:])
            break
        used += needs
        kept.append(line)
    return b"\n".join(reversed(kept))


def bytes_unread(fd):
    """How many bytes wait in a terminal's input for the program: in line
    mode, those of complete lines."""
    count = array.array("i", [0])
    fcntl.ioctl(fd, termios.FIONREAD, count)
    return count[0]


def new_terminal_modes():
    """The modes a new terminal starts with, in termios.tcgetattr()'s form,
    for a test to change before a Session sets them."""
    master, slave = os.openpty()
    try:
        return termios.tcgetattr(slave)
    finally:
        os.close(master)
        os.close(slave)


class Session:
    def __init__(self, argv, modes=None, job_control=False, stdin=None,
                 stdout_pipe=False, env=None, ignored=(), size=(24, 80),
                 answers=("attributes",)):
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", *size, 0, 0))
        if modes is not None:
            termios.tcsetattr(slave, termios.TCSANOW, modes)
        self.found_modes = termios.tcgetattr(slave)
        streams = {fd: slave for fd in (0, 1, 2)}
        if stdin is not None:
            read_end, write_end = os.pipe()
            os.write(write_end, stdin)
            os.close(write_end)
            streams[0] = read_end
        self.stdout = None
        if stdout_pipe:
            self.stdout, streams[1] = os.pipe()
        if env is None:
            env = environment()
        pid = os.fork()
        if pid == 0:
            try:
                # Python ignores these; a program started from a shell
                # finds them at their defaults.
                for sig in (signal.SIGPIPE, signal.SIGXFSZ):
                    signal.signal(sig, signal.SIG_DFL)
                for sig in ignored:
                    signal.signal(sig, signal.SIG_IGN)
                os.environ.clear()
                os.environ.update(env)
                os.close(master)
                os.setsid()
                fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
                for fd, source in streams.items():
                    os.dup2(source, fd)
                for source in set(streams.values()):
                    if source > 2:
                        os.close(source)
                if job_control:
                    _mini_shell(argv)
                os.execvp(argv[0], argv)
            finally:
                os._exit(127)
        for fd, source in streams.items():
            if source != slave:
                os.close(source)
        self.pid = pid
        self.job_control = job_control
        self.master = master
        self.slave = slave
        self.output = b""
        self.seen = 0  # expect() looks only at output after this offset
        self.answers = [ANSWERS[name] for name in answers]
        # None where the program asks no questions, or no answer comes.
        asks = env.get("TERM", "") not in ("", "dumb")
        self.attributes_answered = False if asks and "attributes" in answers else None
        self.asked = 0  # the output before this offset holds no question left
        self.status = None

    def close(self):
        if self.status is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            os.waitpid(self.pid, 0)
        os.close(self.master)
        os.close(self.slave)
        if self.stdout is not None:
            os.close(self.stdout)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def paste(self, data):
        """Writes `data` to the terminal in as few writes as it takes, from a
        thread, so that it arrives as a terminal's paste does (a writer that
        stalls mid-paste would be typing); returns the thread."""
        def write():
            view = memoryview(data)
            while view:
                view = view[os.write(self.master, view):]
        writer = threading.Thread(target=write)
        writer.start()
        return writer

    def send(self, data, deadline=DEADLINE):
        """Types `data`, taking in what the program shows meanwhile, so that
        a program that echoes or prints while it reads never blocks the
        typing."""
        view = memoryview(data)
        end = time.monotonic() + deadline
        while view:
            left = end - time.monotonic()
            if left <= 0:
                raise Timeout(f"the terminal took no more input with {len(view)} "
                              f"bytes still to type; the screen had "
                              f"{self.output[-400:]!r}")
            readable, writable, _ = select.select([self.master], [self.master], [],
                                                  min(left, 0.2))
            if readable:
                self._pump(0)
            if writable:
                view = view[os.write(self.master, view[:1024]):]

    def program_pid(self):
        """The program's process: with job_control, the tiny shell's child."""
        return self.first_child() if self.job_control else self.pid

    def first_child(self):
        """The first process that the session's own process started, once
        there is one: the program a shell runs."""
        path = f"/proc/{self.pid}/task/{self.pid}/children"

        def child():
            with open(path) as children:
                pids = children.read().split()
            return int(pids[0]) if pids else None
        return self.wait_until(child, "no program started")

    def read_stdout(self):
        """Everything the program wrote to its standard output pipe; call
        once it has ended."""
        chunks = []
        while chunk := os.read(self.stdout, 65536):
            chunks.append(chunk)
        return b"".join(chunks)

    def modes(self):
        return termios.tcgetattr(self.slave)

    def _pump(self, timeout):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if ready:
            try:
                chunk = os.read(self.master, 65536)
            except OSError as e:
                if e.errno != errno.EIO:
                    raise
                chunk = b""
            self.output += chunk
            self._answer()

    def _answer(self):
        """Answers the questions the output holds, in their order, while the
        program reads without echo: never into a shell's line, or after the
        program has gone."""
        try:
            echo_off = not termios.tcgetattr(self.slave)[3] & termios.ECHO
        except termios.error:
            echo_off = False  # hung up
        while True:
            asked = [(at, query, answer) for query, answer in self.answers
                     if (at := self.output.find(query, self.asked)) >= 0]
            if not asked:
                # A question may be cut in two by the end of the output.
                self.asked = max(self.asked, len(self.output) - len(PASTE_MODE_QUERY))
                return
            at, query, answer = min(asked)
            self.asked = at + len(query)
            if echo_off:
                if query == ATTRIBUTES_QUERY:
                    self.attributes_answered = True
                try:
                    os.write(self.master, answer)
                except OSError:
                    pass  # the test has hung the terminal up

    def expect(self, text, deadline=DEADLINE):
        """Waits until `text` shows up after what earlier expects took, and
        returns everything shown up to and including it."""
        end = time.monotonic() + deadline
        while True:
            at = self.output.find(text, self.seen)
            if at >= 0:
                start, self.seen = self.seen, at + len(text)
                return self.output[start:self.seen]
            left = end - time.monotonic()
            if left <= 0:
                raise Timeout(f"{text!r} not shown; the screen had "
                              f"{self.output[self.seen:][-400:]!r}")
            self._pump(min(left, 0.2))

    def expect_unmarked_paste_dropped(self, lines):
        """Waits until the lines said dropped at a key wait add up to
        `lines`, each said in the program's words. A paste the terminal does
        not mark may reach the program in pieces: a writer that a busy
        machine holds up longer than a paste's gaps makes each piece a paste
        of its own, dropped and said on its own. Nothing of it is lost."""
        said = 0
        while said < lines:
            shown = self.expect(b"; press a key to go on\r\n")
            line = shown[shown.rfind(b": pasted at a key wait; "):]
            piece = int(line.split(b"; ")[1].split()[0])
            if not shown.endswith(on_screen(paste_dropped(piece))):
                raise AssertionError(f"not the line that says a paste was dropped: {shown!r}")
            said += piece
        if said != lines:
            raise AssertionError(f"{said} lines said dropped of a paste of {lines}")

    def wait_until(self, check, what, deadline=DEADLINE):
        """wait_until() that takes in what the program shows meanwhile, and
        tells the end of it when the deadline passes."""
        return wait_until(check, what, pause=lambda: self._pump(0.01),
                          describe=lambda: f"the screen had {self.output[-400:]!r}",
                          deadline=deadline)

    def wait_for_modes(self, check, deadline=DEADLINE):
        """Waits until the terminal's modes satisfy `check`."""
        self.wait_until(lambda: check(self.modes()),
                        "the terminal's modes never changed as expected", deadline)

    def wait_for_key_wait(self):
        """Waits until the program waits for a key; at the first wait of a
        run, also until the program has read the answers to the questions
        it asks there, as a terminal gives them at once."""
        self.wait_for_modes(lambda m: not m[3] & termios.ECHO)
        if self.attributes_answered is False:
            self.wait_until(lambda: self.attributes_answered and bytes_unread(self.slave) == 0,
                            "the questions were never asked and their answers read")

    def wait_for_line_mode(self):
        self.wait_for_modes(lambda m: m[3] & termios.ICANON and m[3] & termios.ECHO)

    def running(self):
        if self.status is not None:
            return False
        pid, status = os.waitpid(self.pid, os.WNOHANG)
        if pid == 0:
            return True
        self.status = status
        return False

    def wait(self, deadline=DEADLINE):
        """Waits for the program to end; returns its wait status."""
        self.wait_until(lambda: not self.running(), "the program did not end", deadline)
        self.take_what_is_shown()
        return self.status

    def take_what_is_shown(self):
        """Takes into `output` all that was written to the terminal so far
        (say, by a program that has ended). The kernel hands the master
        what the program wrote a moment later, by a worker that a busy
        machine may not have run yet: a read that would block runs it
        first, where select() may not."""
        flags = fcntl.fcntl(self.master, fcntl.F_GETFL)
        fcntl.fcntl(self.master, fcntl.F_SETFL, flags | os.O_NONBLOCK)
        try:
            while True:
                try:
                    chunk = os.read(self.master, 65536)
                except BlockingIOError:
                    return
                except OSError as e:
                    if e.errno != errno.EIO:
                        raise
                    return
                if not chunk:
                    return
                self.output += chunk
        finally:
            fcntl.fcntl(self.master, fcntl.F_SETFL, flags)


def _mini_shell(argv):
    found = signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    child = os.fork()
    if child == 0:
        os.setpgid(0, 0)
        os.tcsetpgrp(0, os.getpid())
        signal.signal(signal.SIGTTOU, found)
        os.execvp(argv[0], argv)
    try:
        os.setpgid(child, child)
    except OSError:
        pass  # the child got there first
    os.tcsetpgrp(0, child)
    while True:
        _, status = os.waitpid(child, os.WUNTRACED)
        if os.WIFSTOPPED(status):
            os.tcsetpgrp(0, os.getpgrp())
            os.write(1, STOPPED_MARK)
            line = b""
            while not line.endswith(b"\n"):
                line += os.read(0, 1)
            os.tcsetpgrp(0, child)
            os.killpg(child, signal.SIGCONT)
            continue
        if os.WIFEXITED(status):
            os._exit(os.WEXITSTATUS(status))
        signal.signal(os.WTERMSIG(status), signal.SIG_DFL)
        os.kill(os.getpid(), os.WTERMSIG(status))
        os._exit(128 + os.WTERMSIG(status))
