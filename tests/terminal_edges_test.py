"""The terminal at its edges: sessions without job control, stop signals
at a key wait, the echo of lines typed ahead, a standard stream that is not
the terminal, a paste at a key wait, a signal that ends the program behind
text, output held by Ctrl-S."""

import errno
import fcntl
import os
import signal
import struct
import tempfile
import termios
import time
import unittest

import programs
from programs import (CLEAR, MENU, PASTE_MARKS_ON, PASTE_MODE_QUERY, POSITION, ROLLNO, SEEKTEN_START,
                      bad_number, command, environment, listing, wait_until, without_paste_marks)
from pty_session import (STOPPED_MARK, Session, bytes_unread, new_terminal_modes, on_screen,
                         window_end)


SCREEN_MENU = CLEAR + on_screen(MENU)
TEN = b"1 2 3 4 5 6 7 8 9 10\n"


def blocked_again_after(pid, sig):
    """Waits until the program has taken `sig` and sleeps once more."""
    def taken():
        with open(f"/proc/{pid}/status") as status:
            fields = dict(line.split(":", 1) for line in status)
        pending = int(fields["SigPnd"], 16) | int(fields["ShdPnd"], 16)
        return not pending & (1 << (sig - 1)) and fields["State"].split()[0] == "S"
    wait_until(taken, f"{sig.name} taken by the program")


def key_wait_ends_on_one_key(test, s):
    """A traverse's key wait takes one key without echo and brings the menu."""
    s.send(b"4\n")
    s.expect(b"Travers")
    key_wait_ends_on_one_key_pressed(s)


def key_wait_ends_on_one_key_pressed(s):
    """The key wait the program is at takes one key and brings the menu."""
    s.wait_for_key_wait()
    s.send(b"k")
    s.expect(SCREEN_MENU)
    s.wait_for_line_mode()


class WithoutJobControl(unittest.TestCase):
    def test_a_stop_that_cannot_happen_leaves_the_key_wait_as_it_was(self):
        # The test's session makes the program lead its own session, as
        # ssh -t, xterm -e and tmux do: the kernel discards its stops.
        with Session(command("rollnodes")) as s:
            s.expect(SCREEN_MENU)
            s.send(b"4\n")
            s.expect(b"Travers")
            s.wait_for_key_wait()
            os.kill(s.pid, signal.SIGTSTP)  # as Ctrl-Z sends it
            blocked_again_after(s.pid, signal.SIGTSTP)
            self.assertFalse(s.modes()[3] & termios.ECHO, "the key wait lost its modes")
            s.send(b"k")
            s.expect(SCREEN_MENU)
            s.send(b"0\n")
            self.assertEqual(s.wait(), 0)
            self.assertEqual(s.modes(), s.found_modes)

    def test_a_terminal_that_is_not_the_sessions_own_still_takes_one_key(self):
        # setsid -w: a session without a controlling terminal.
        with Session(["setsid", "-w"] + command("rollnodes")) as s:
            s.expect(SCREEN_MENU)
            key_wait_ends_on_one_key(self, s)
            s.send(b"0\n")
            self.assertEqual(os.waitstatus_to_exitcode(s.wait()), 0)
            self.assertEqual(s.modes(), s.found_modes)


class StopsAtAKeyWait(unittest.TestCase):
    def test_each_stop_signal_puts_the_modes_back_while_stopped(self):
        # Ctrl-Z sends SIGTSTP; SIGTTIN and SIGTTOU come by kill (kill
        # -TTIN) as well as from the background. The tiny shell leaves the
        # modes as the program left them.
        for sig in (signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU):
            with self.subTest(signal=sig.name), Session(command("rollnodes"),
                                                        job_control=True) as s:
                s.expect(SCREEN_MENU)
                s.send(b"4\n")
                s.expect(b"Travers")
                s.wait_for_key_wait()
                os.kill(s.program_pid(), sig)
                s.expect(STOPPED_MARK)
                self.assertEqual(s.modes(), s.found_modes, "the modes while stopped")
                s.send(b"fg\n")
                s.expect(b"fg\r\n" + CLEAR)
                key_wait_ends_on_one_key_pressed(s)
                s.send(b"0\n")
                self.assertEqual(os.waitstatus_to_exitcode(s.wait()), 0)
                self.assertEqual(s.modes(), s.found_modes)


class EchoOfLinesTypedAhead(unittest.TestCase):
    def test_the_shells_prompt_after_a_line_typed_ahead_starts_a_line(self):
        with Session(command("seekten")) as s:
            s.expect(on_screen(SEEKTEN_START))
            s.send(TEN)
            s.expect(b"search= ")
            s.send(b"4\n\n")  # an Enter too many, echoed at once
            s.expect(b"Location is= 4")
            s.wait_for_key_wait()
            s.send(b"k")
            self.assertEqual(os.waitstatus_to_exitcode(s.wait()), 0)
            self.assertTrue(without_paste_marks(s.output).endswith(b"Location is= 4\r\n"),
                            s.output[-60:])

    def test_a_diagnostic_after_a_pasted_line_starts_a_line(self):
        with Session(command("seekten")) as s:
            s.expect(on_screen(SEEKTEN_START))
            s.send(b"1\nx\n2\n")
            s.expect(b"seekten: please type")
            s.expect(b"\r\nEnter No= ")
            self.assertIn(b"Enter No= \r\nseekten: please type", s.output)


class OtherStreamsElsewhere(unittest.TestCase):
    def test_ctrl_d_behind_a_bad_answer_keeps_the_next_line_with_output_to_a_pipe(self):
        with Session(command("rollnodes"), stdout_pipe=True) as s:
            s.send(b"abc\x04")
            s.expect(b"abc\r\n" + bad_number("rollnodes").replace(b"\n", b"\r\n"))
            s.send(b"0\n")
            self.assertEqual(os.waitstatus_to_exitcode(s.wait()), 0)



class DrawingAfterFg(unittest.TestCase):
    def test_the_drawing_shows_typed_keys_as_the_terminal_echoed_them(self):
        # Up twice in a line, and Alt-c (Escape c, which resets a terminal).
        with Session(command("rollnodes"), job_control=True) as s:
            fcntl.ioctl(s.master, termios.TIOCSWINSZ, struct.pack("HHHH", 60, 80, 0, 0))
            s.expect(SCREEN_MENU)
            s.send(b"1\x1b[A\x1b[A2\n")
            # The whole screen that the next line answers: typed before its
            # menu, the line would be echoed between the diagnostic and it.
            s.expect(on_screen(bad_number("rollnodes") + MENU))
            s.send(b"\x1bc\n")
            again = b"^[c\r\n" + on_screen(bad_number("rollnodes") + MENU)
            s.expect(again)
            s.send(b"\x1a")
            s.expect(STOPPED_MARK)
            s.send(b"fg\n")
            s.expect(CLEAR)
            drawn = s.expect(again)
            self.assertIn(b"= 1^[[A^[[A2\r\n", drawn)
            self.assertNotIn(b"\x1b", drawn, "an escape the terminal would act on")
            s.send(b"0\n")
            self.assertEqual(os.waitstatus_to_exitcode(s.wait()), 0)


def state_of(pid):
    with open(f"/proc/{pid}/status") as status:
        return dict(line.split(":", 1) for line in status)["State"].split()[0]


class WhatTheDrawingAfterFgShows(unittest.TestCase):
    """The drawing after fg shows what the screen showed, as far as the
    window holds it, and nothing that the terminal would act on."""

    def drawn_after_fg(self, s):
        """Stops the program at a key wait, brings it back and presses a
        key; returns what was drawn between the clear after fg and the
        menu the key brings."""
        s.wait_for_key_wait()
        s.send(b"\x1a")
        s.expect(STOPPED_MARK)
        s.send(b"fg\n")
        s.expect(b"fg\r\n" + CLEAR)
        s.wait_for_key_wait()
        s.send(b"k")
        return without_paste_marks(s.expect(SCREEN_MENU)[:-len(SCREEN_MENU)])

    def test_lines_typed_ahead_before_a_clear_are_not_drawn(self):
        # The lines 10 and 20 are typed while the program and the tiny
        # shell are both stopped, so that they are echoed before the
        # program reads its choice 1: the clear after the choice erases
        # them, and the prompts that read them are all that shows.
        with Session(command("rollnodes"), job_control=True) as s:
            s.expect(SCREEN_MENU)
            program = s.program_pid()
            for pid in (s.pid, program):
                os.kill(pid, signal.SIGSTOP)
                wait_until(lambda: state_of(pid) == "T", "the process did not stop")
            typed = b"1\n10\n20\n"
            os.write(s.master, typed)
            s.expect(on_screen(typed))
            os.kill(program, signal.SIGCONT)
            os.kill(s.pid, signal.SIGCONT)
            prompts = on_screen(ROLLNO * 3)
            s.expect(CLEAR + prompts)
            s.send(b"-1\n")
            self.assertEqual(self.drawn_after_fg(s), on_screen(ROLLNO * 3 + b"-1\n"))
            s.send(b"4\n")
            s.expect(CLEAR + on_screen(listing(10, 20)))

    def test_a_wrapped_answer_cut_by_the_windows_top_keeps_the_rows_that_showed(self):
        # 5 rows of 20 columns: the answer's line fills 3 rows and the
        # prompts after it 3, so the answer's first row was scrolled off.
        answer = b"1" + b" " * 30 + b"2 3 -1\n"
        with Session(command("rollnodes"), job_control=True, size=(5, 20)) as s:
            s.expect(SCREEN_MENU)
            s.send(b"1\n")
            s.expect(ROLLNO)
            s.send(answer)
            s.expect(on_screen(answer))
            first_line = ROLLNO + answer
            self.assertEqual(self.drawn_after_fg(s), on_screen(first_line[20:] + ROLLNO * 3))

    def test_no_c1_control_is_drawn(self):
        # U+009B, the 8-bit CSI, and U+0085 typed in a bad answer; the euro
        # sign, whose UTF-8 holds a byte of the same values, stays.
        typed = "x\u009b2J\u0085\u20ac\n".encode()
        with Session(command("rollnodes"), job_control=True) as s:
            s.expect(SCREEN_MENU)
            s.send(b"2\n")
            s.expect(b"Position= ")
            s.send(b"1\n")
            s.expect(ROLLNO)
            s.send(typed)
            s.expect(b"please type")
            s.expect(ROLLNO)
            s.send(b"5\n")
            self.assertEqual(self.drawn_after_fg(s), on_screen(
                POSITION + b"1\n" + ROLLNO + "x2J\u20ac\n".encode() + bad_number("rollnodes")
                + ROLLNO + b"5\n"))


class ADiagnosticSentElsewhere(unittest.TestCase):
    """Standard error elsewhere than the screen the program follows (a
    file, another terminal): its lines never showed there, so the drawing
    after fg leaves them out."""

    def drawing_after_fg_leaves_out_what_was_told_at(self, path, read_told):
        argv = ["sh", "-c", 'exec "$0" 2>"$1"'] + command("rollnodes") + [path]
        with Session(argv, job_control=True) as s:
            s.expect(SCREEN_MENU)
            s.send(b"2\n")
            s.expect(b"Position= ")
            s.send(b"x\n")
            s.expect(b"Position= ")
            self.assertEqual(read_told(), bad_number("rollnodes"))
            s.send(b"\x1a")
            s.expect(STOPPED_MARK)
            s.send(b"fg\n")
            s.expect(CLEAR + on_screen(b"\nEnter Position= x\n\nEnter Position= "))
            s.send(b"1\n5\n")
            s.wait_for_key_wait()
            s.send(b"k")
            s.expect(SCREEN_MENU)
            s.send(b"0\n")
            self.assertEqual(os.waitstatus_to_exitcode(s.wait()), 0)

    def test_a_file(self):
        with tempfile.TemporaryDirectory() as folder:
            log = os.path.join(folder, "rollnodes.log")

            def told():
                with open(log, "rb") as written:
                    return written.read()

            self.drawing_after_fg_leaves_out_what_was_told_at(log, told)

    def test_another_terminal(self):
        other_master, other_slave = os.openpty()
        try:
            self.drawing_after_fg_leaves_out_what_was_told_at(
                os.ttyname(other_slave),
                lambda: programs.read_until(other_master, b"\n").replace(b"\r\n", b"\n"))
        finally:
            os.close(other_master)
            os.close(other_slave)


class AnEndingSignalWithInputOffTheTerminal(unittest.TestCase):
    def test_leaves_the_cursor_on_a_fresh_line(self):
        # rollnodes < <(sleep 30), then kill: standard input a pipe that
        # stays open, standard output the terminal.
        folder = tempfile.mkdtemp()
        fifo = os.path.join(folder, "input")
        os.mkfifo(fifo)
        argv = ["sh", "-c", 'exec "$0" <"$1"'] + command("rollnodes") + [fifo]
        writer = None
        try:
            with Session(argv) as s:
                def opened():
                    try:
                        return os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
                    except OSError as error:
                        if error.errno != errno.ENXIO:  # no reader yet
                            raise
                        return None
                writer = s.wait_until(opened, "the program never opened its input")
                s.expect(on_screen(MENU))
                os.kill(s.pid, signal.SIGTERM)
                status = s.wait()
                self.assertTrue(os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGTERM,
                                f"wait status {status}")
                self.assertTrue(s.output.endswith(b"= \r\n"), s.output[-60:])
        finally:
            if writer is not None:
                os.close(writer)
            os.unlink(fifo)
            os.rmdir(folder)


class KeyWaitsAndPastes(unittest.TestCase):
    def test_a_paste_whose_bytes_come_a_few_ms_apart_is_one_paste(self):
        with Session(command("rollnodes")) as s:
            s.expect(SCREEN_MENU)
            s.send(b"4\n")
            s.wait_for_key_wait()
            for _ in range(20):
                s.send(b"0\n")
                time.sleep(0.003)
            s.expect_unmarked_paste_dropped(20)
            s.send(b"k")
            s.expect(SCREEN_MENU)
            key_wait_ends_on_one_key(self, s)
            s.send(b"0\n")

    def test_paste_marks_are_asked_only_of_the_keyboards_terminal(self):
        other_master, other_slave = os.openpty()
        argv = ["sh", "-c", 'exec "$0" >"$1"'] + command("rollnodes") + [os.ttyname(other_slave)]
        try:
            with Session(argv, answers=()) as s:
                # The menu's read and a traverse's key wait, typed blind.
                shown = programs.read_until(other_master, b"0.EXITn")
                s.send(b"4\n")
                shown += programs.read_until(other_master, b"Travers")
                s.wait_for_key_wait()
                s.send(b"k")
                shown += programs.read_until(other_master, b"0.EXITn")
                s.send(b"0\n")
                s.wait()
                self.assertEqual(s.output.count(b"\x1b"), 0, "the keyboard's terminal was written")
            for request in (PASTE_MARKS_ON, PASTE_MODE_QUERY):
                self.assertNotIn(request, shown)
        finally:
            os.close(other_master)
            os.close(other_slave)

    def test_a_long_paste_at_a_key_wait_is_dropped_whole(self):
        paste = b"0\n" * 10_000
        with Session(command("rollnodes")) as s:
            s.expect(SCREEN_MENU)
            s.send(b"4\n")
            s.expect(b"Travers")
            s.wait_for_key_wait()
            writer = s.paste(paste)
            s.expect_unmarked_paste_dropped(10_000)
            writer.join()
            s.wait_for_key_wait()
            s.send(b"k")
            s.expect(SCREEN_MENU)
            s.wait_for_line_mode()
            key_wait_ends_on_one_key(self, s)
            s.send(b"0\n")
            self.assertEqual(os.waitstatus_to_exitcode(s.wait()), 0)


class EndingSignals(unittest.TestCase):
    def test_a_signal_at_the_last_key_wait_leaves_the_cursor_on_a_fresh_line(self):
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
            with self.subTest(signal=sig.name), Session(command("seekten")) as s:
                s.expect(on_screen(SEEKTEN_START))
                s.send(TEN + b"1\n")
                s.expect(b"Location is= 1")
                s.wait_for_key_wait()
                os.kill(s.pid, sig)
                status = s.wait()
                self.assertTrue(os.WIFSIGNALED(status) and os.WTERMSIG(status) == sig)
                self.assertTrue(without_paste_marks(s.output).endswith(b"Location is= 1\r\n"),
                                s.output[-60:])
                self.assertEqual(s.modes(), s.found_modes)


def flow_control_modes():
    """A new terminal's modes with Ctrl-S and Ctrl-Q holding and freeing
    the output."""
    modes = new_terminal_modes()
    modes[0] |= termios.IXON
    return modes


def blocked_writing_output(pid):
    """Whether the process sleeps in a write to standard output."""
    with open(f"/proc/{pid}/syscall") as call:
        fields = call.read().split()
    return fields[:2] == ["1", "0x1"]  # write(2) on x86-64, descriptor 1


def stop_pending_or_stopped(pid):
    """Whether SIGTSTP waits to be let in by the process, or it has
    stopped."""
    with open(f"/proc/{pid}/status") as status:
        fields = dict(line.split(":", 1) for line in status)
    pending = int(fields["SigPnd"], 16) | int(fields["ShdPnd"], 16)
    return pending & (1 << (signal.SIGTSTP - 1)) or fields["State"].split()[0] == "T"


class AStopDuringTheDrawingAfterFg(unittest.TestCase):
    def test_is_drawn_again_after_the_next_fg(self):
        # Ctrl-S holds the drawing that fg brings, Ctrl-Z lands while it is
        # being written, Ctrl-Q lets it out: the program stops after it,
        # and the next fg draws the screen once more, which the shell may
        # have written over meanwhile.
        with Session(command("rollnodes"), modes=flow_control_modes(),
                     job_control=True) as s:
            s.expect(SCREEN_MENU)
            s.send(b"1\n5\n-7\n-1\n")
            key_wait_ends_on_one_key_pressed(s)
            s.send(b"4\n")
            s.expect(on_screen(listing(5, -7)))
            s.wait_for_key_wait()
            s.send(b"\x1a")
            s.expect(STOPPED_MARK)
            s.send(b"\x13fg\n")
            program = s.program_pid()
            s.wait_until(lambda: blocked_writing_output(program),
                         "the drawing after fg never waited in a write")
            s.send(b"\x1a")
            s.wait_until(lambda: stop_pending_or_stopped(program), "Ctrl-Z never sent SIGTSTP")
            s.send(b"\x11")
            s.expect(CLEAR + on_screen(listing(5, -7)))  # the drawing held
            s.expect(STOPPED_MARK)
            s.send(b"fg\n")
            s.expect(b"fg\r\n" + CLEAR + on_screen(listing(5, -7)))
            key_wait_ends_on_one_key_pressed(s)
            s.send(b"0\n")
            self.assertEqual(os.waitstatus_to_exitcode(s.wait()), 0)
            self.assertEqual(s.modes(), s.found_modes)


class TooMuchTypedAhead(unittest.TestCase):
    """Lines typed ahead of a key wait past what the reader holds are
    dropped whole, and a line on standard error counts them. A terminal
    holds about 4 KB of typed lines at a time, so the reader is filled over
    many traverses: during each, held up by Ctrl-S in a write, a line of
    answers is typed ahead, and the key wait after it keeps the line and
    the next traverse uses one answer of it."""

    ANSWERS = b" ".join([b"4"] * 1500) + b"\n"
    # A list whose traverse writes more than the program's output buffer,
    # so that it writes, and waits, before its key wait.
    LIST = b"1\n" + b"".join(b"-32768 " * 100 + b"\n" for _ in range(120)) + b"-1\n"

    def traverse_with_lines_typed_ahead(self, s, lines):
        """Presses the key of the wait the program is at, holds the output
        up until the next traverse waits in a write, types `lines` ahead
        and lets the output go on; returns what the screen showed up to
        the next key wait."""
        s.wait_for_key_wait()
        s.send(b"\x13k")  # Ctrl-S, then the key
        s.wait_until(lambda: blocked_writing_output(s.program_pid()),
                     "the traverse never waited in a write")
        typed = b"".join(lines)
        os.write(s.master, typed)
        # Ctrl-D hands over the line before it, and is no byte of it.
        s.wait_until(lambda: bytes_unread(s.slave) == len(typed.replace(b"\x04", b"")),
                     "the terminal never took the lines typed")
        s.send(b"\x11")  # Ctrl-Q
        shown = s.expect(PASTE_MARKS_ON)
        return shown

    def test_the_lines_dropped_are_counted(self):
        with Session(command("rollnodes"), modes=flow_control_modes(),
                     job_control=True) as s:
            s.expect(SCREEN_MENU)
            s.send(self.LIST)
            s.wait_for_key_wait()
            s.send(b"k")
            s.expect(SCREEN_MENU)
            s.send(b"4\n")
            s.expect(PASTE_MARKS_ON)
            said = b""
            for _ in range(40):
                said = self.traverse_with_lines_typed_ahead(s, [self.ANSWERS])
                if b"typed ahead" in said:
                    break
            self.assertIn(b"rollnodes: too much typed ahead; the last 1 line was dropped\r\n",
                          said)
            # Three lines each time, dropped whole; the last of the second
            # three, cut by the Ctrl-D typed behind it, is a line too.
            for lines in ([b"4\n", b"4\n", b"4\n"], [b"4\n", b"4\n", b"4\x04"]):
                said = self.traverse_with_lines_typed_ahead(s, lines)
                self.assertIn(b"rollnodes: too much typed ahead; the last 3 lines were "
                              b"dropped\r\n", said)
            # The drawing after fg shows the lines dropped as the terminal
            # shows them: here the clear of the menu after the key erased
            # their echo (typed while Ctrl-S held the output back, they were
            # echoed before it).
            s.wait_for_key_wait()
            s.send(b"\x1a")
            s.expect(STOPPED_MARK)
            screen = without_paste_marks(said[said.rfind(CLEAR) + len(CLEAR):])
            s.send(b"fg\n")
            s.expect(b"fg\r\n" + CLEAR)
            drawn = without_paste_marks(s.expect(PASTE_MARKS_ON))
            self.assertEqual(drawn, on_screen(window_end(screen.replace(b"\r\n", b"\n"),
                                                         24, 80)))
            said = self.traverse_with_lines_typed_ahead(s, [])
            self.assertNotIn(b"typed ahead", said)


class LinesTypedWhileTheOutputIsHeld(unittest.TestCase):
    """A key wait's output may take long to write (a slow terminal, or
    Ctrl-S): lines typed meanwhile are typed ahead, kept for the prompts
    after the key, not thrown away with a line still being typed."""

    def test_a_choice_typed_while_a_traverse_is_written_is_kept(self):
        with Session(command("rollnodes"), modes=flow_control_modes()) as s:
            s.expect(SCREEN_MENU)
            s.send(b"1\n10 20 -1\n")
            s.wait_for_key_wait()
            s.send(b"k")
            s.expect(SCREEN_MENU)
            s.send(b"4\n\x13")  # the traverse, and Ctrl-S holds its output
            s.wait_until(lambda: blocked_writing_output(s.pid),
                         "the traverse never waited in a write")
            os.write(s.master, b"2\n")
            s.wait_until(lambda: bytes_unread(s.slave) == 2,
                         "the terminal never took the line typed")
            s.send(b"\x11")  # Ctrl-Q
            s.expect(PASTE_MARKS_ON)
            s.send(b"k")
            s.expect(b"Enter Position= ")

# 3,000 roll numbers, 100 a line: a traverse of them fills a terminal's
# output buffer several times over.
LONG_LIST = (b"1\n" + b"".join(b" ".join(b"%d" % n for n in range(start, start + 100)) + b"\n"
                               for start in range(10000, 13000, 100)) + b"-1\n")


def process_state(pid):
    """The one-letter state of a process: S asleep, T stopped."""
    with open(f"/proc/{pid}/stat") as stat:
        return stat.read().rsplit(")", 1)[1].split()[0]


def switches_out(pid):
    """How many times the process has given up the processor of its own
    accord: it grows each time it sleeps or stops."""
    with open(f"/proc/{pid}/status") as status:
        fields = dict(line.split(":", 1) for line in status)
    return int(fields["voluntary_ctxt_switches"])


def hold_output(s):
    """Types Ctrl-S and waits until the terminal takes no more output: a
    write to it that must not wait is refused. (While it is not held, a
    probe's NUL shows as nothing.)"""
    s.send(b"\x13")
    probe = os.open(os.ttyname(s.slave), os.O_WRONLY | os.O_NONBLOCK | os.O_NOCTTY)
    try:
        def held():
            try:
                os.write(probe, b"\0")
            except BlockingIOError:
                return True
            return False
        s.wait_until(held, "Ctrl-S never held the output")
    finally:
        os.close(probe)


class SignalsWhileTheOutputIsHeld(unittest.TestCase):
    """Ctrl-S holds the output; a signal must still end or stop the program
    at once, wherever it waits: a handler that waited for the terminal
    would wait for Ctrl-Q."""

    def at_the_menu(self, s):
        s.expect(SCREEN_MENU)

    def at_a_key_wait(self, s):
        s.expect(SCREEN_MENU)
        s.send(b"4\n")
        s.wait_for_key_wait()

    def in_a_traverse(self, s):
        s.expect(SCREEN_MENU)
        s.send(LONG_LIST)
        s.wait_for_key_wait()
        s.send(b"k")
        s.expect(SCREEN_MENU)
        s.send(b"4\n\x13")  # the traverse, and Ctrl-S holds its output
        s.wait_until(lambda: blocked_writing_output(s.pid),
                     "the traverse never waited in a write")

    def test_an_ending_signal_ends_the_program_at_once(self):
        for where in (self.at_the_menu, self.at_a_key_wait, self.in_a_traverse):
            with self.subTest(where.__name__), Session(command("rollnodes"),
                                                       modes=flow_control_modes()) as s:
                where(s)
                hold_output(s)
                os.kill(s.pid, signal.SIGTERM)
                status = s.wait()
                self.assertTrue(os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGTERM,
                                f"wait status {status}")
                self.assertEqual(s.modes(), s.found_modes)

    def test_ctrl_z_stops_the_program_at_once_at_a_key_wait(self):
        with Session(command("rollnodes"), modes=flow_control_modes(), job_control=True) as s:
            self.at_a_key_wait(s)
            hold_output(s)
            program = s.program_pid()
            os.kill(program, signal.SIGTSTP)
            s.wait_until(lambda: process_state(program) == "T", "the program never stopped")
            self.assertEqual(s.modes()[3] & termios.ECHO, s.found_modes[3] & termios.ECHO)
            s.send(b"\x11")  # Ctrl-Q: the tiny shell says the stop
            s.expect(STOPPED_MARK)
            s.send(b"\n")
            s.wait_for_key_wait()
            s.send(b"k")
            s.expect(SCREEN_MENU)
            s.send(b"0\n")
            self.assertEqual(os.waitstatus_to_exitcode(s.wait()), 0)


    def test_an_echo_cut_by_ctrl_z_and_resumed_by_bg_waits_for_fg(self):
        # What came with the key is echoed as the wait ends; Ctrl-S holds
        # that write and Ctrl-Z cuts it. Continued as `bg` continues it,
        # with the shell in the foreground, the program must stop again
        # rather than write on the shell's screen. (TERM=dumb: no paste
        # marks to turn off, a write that holds the stop back.)
        with Session(command("rollnodes"), modes=flow_control_modes(), job_control=True,
                     env=environment(TERM="dumb")) as s:
            s.expect(on_screen(MENU))
            s.send(b"4\n")
            s.wait_for_key_wait()
            hold_output(s)
            s.send(b"x7")  # the key, and the next choice with it
            program = s.program_pid()
            s.wait_until(lambda: blocked_writing_output(program),
                         "the echo never waited in a write")
            os.kill(program, signal.SIGTSTP)
            s.wait_until(lambda: process_state(program) == "T", "the program never stopped")
            s.wait_until(lambda: os.tcgetpgrp(s.master) == os.getpgid(s.pid),
                         "the shell never took the terminal back")
            stopped_switches = switches_out(program)
            os.kill(program, signal.SIGCONT)  # as bg does
            s.wait_until(lambda: switches_out(program) > stopped_switches,
                         "the program never went on after SIGCONT")
            self.assertEqual(process_state(program), "T", "written from the background")
            os.kill(program, signal.SIGTERM)
            os.kill(program, signal.SIGCONT)
            s.send(b"\x11\n")  # Ctrl-Q, and the tiny shell's fg

    def test_an_ending_signal_ends_a_drawing_after_fg_that_the_output_holds(self):
        with Session(command("rollnodes"), modes=flow_control_modes(), job_control=True) as s:
            self.at_a_key_wait(s)
            s.send(b"\x1a")  # Ctrl-Z
            s.expect(STOPPED_MARK)
            hold_output(s)
            s.send(b"\n")  # the tiny shell's fg
            program = s.program_pid()
            s.wait_until(lambda: blocked_writing_output(program),
                         "the drawing never waited in a write")
            os.kill(program, signal.SIGTERM)
            status = s.wait()
            self.assertTrue(os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGTERM,
                            f"wait status {status}")
            self.assertEqual(s.modes(), s.found_modes)


def unprocessed_output_modes():
    """A new terminal's modes with output processing off: the program's
    bytes reach the screen as written, line ends without a carriage
    return."""
    modes = new_terminal_modes()
    modes[1] &= ~termios.OPOST
    return modes


class AnEndingSignalCutsAWrite(unittest.TestCase):
    """A traverse blocked on a terminal nobody reads, then an ending signal:
    the line it cut is ended, so that the shell's prompt starts a line."""

    # Linux hands a write's processed output over to a full terminal line
    # end by line end; without output processing its buffer fills at a byte
    # count of its own. Each round puts a roll number of another width in
    # front of the list, so that the lines behind it stand a byte further
    # on and some round's cut falls within a number.
    FIRST_NUMBERS = (b"1", b"22", b"333", b"4444", b"12345", b"-12345")

    def cut_traverse(self, first_number):
        """Blocks a traverse in a write, reading none of it, stops it there
        (SIGSTOP), takes in all the terminal holds, and ends it by SIGTERM;
        returns what the screen showed before the signal, and all of it."""
        with Session(command("rollnodes"), modes=unprocessed_output_modes()) as s:
            s.expect(CLEAR + MENU)
            s.send(b"1\n" + first_number + b" " + LONG_LIST[len(b"1\n"):])
            s.wait_for_key_wait()
            s.send(b"k")
            s.expect(CLEAR + MENU)
            s.send(b"4\n")
            wait_until(lambda: blocked_writing_output(s.pid),
                       "the traverse never waited in a write")
            os.kill(s.pid, signal.SIGSTOP)
            wait_until(lambda: process_state(s.pid) == "T", "the program never stopped")
            s.take_what_is_shown()
            before = s.output
            self.assertIn(b"Travers", before)
            os.kill(s.pid, signal.SIGTERM)
            os.kill(s.pid, signal.SIGCONT)
            status = s.wait()
            self.assertTrue(os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGTERM,
                            f"wait status {status}")
            return before, s.output

    def test_the_cut_line_is_ended(self):
        # A write cut right behind a line end leaves nothing to end.
        cut_within_a_number = 0
        for first_number in self.FIRST_NUMBERS:
            before, shown = self.cut_traverse(first_number)
            if not before.endswith(b"\n"):
                cut_within_a_number += 1
                self.assertEqual(shown[len(before):], b"\n", f"cut at {before[-12:]!r}")
        self.assertGreater(cut_within_a_number, 0, "no round's write was cut within a number")


class LinesTheTerminalCut(unittest.TestCase):
    """The terminal keeps 4095 characters of a line and drops the rest: the
    program says so, reads no number the cut ran through, and goes on."""

    CUT_SAID = (b"rollnodes: the terminal keeps 4095 characters of a line: this one was "
                b"cut there, and the numbers from the cut on were not read\r\n")

    def test_a_long_line_of_roll_numbers(self):
        line = b"7 " + b" ".join(b"%d" % n for n in range(1000, 2500))
        kept = line[:4095]
        stored = [int(n) for n in kept[:kept.rfind(b" ")].split()]
        self.assertNotEqual(kept[-1:], b" ", "the cut must run through a number")
        with Session(command("rollnodes")) as s:
            s.expect(SCREEN_MENU)
            s.send(b"1\n")
            s.expect(ROLLNO)
            s.send(line + b"\n")
            s.expect(self.CUT_SAID)
            s.expect(ROLLNO)
            s.send(b"-1\n")
            s.wait_for_key_wait()
            s.send(b"k")
            s.expect(SCREEN_MENU)
            s.send(b"4\n")
            s.expect(b"Travers")
            s.wait_for_key_wait()
            s.send(b"k")
            shown = s.expect(SCREEN_MENU)
            self.assertEqual(without_paste_marks(shown[:-len(SCREEN_MENU)]).replace(b"\r\n", b"\n"),
                             listing(*stored)[len(b"\n\nTravers"):])
            s.send(b"0\n")
            self.assertEqual(os.waitstatus_to_exitcode(s.wait()), 0)

    def test_a_choice_behind_4100_spaces(self):
        with Session(command("rollnodes")) as s:
            s.expect(SCREEN_MENU)
            s.send(b" " * 4100 + b"4\n")
            s.expect(self.CUT_SAID)
            s.expect(b"= ")
            s.send(b"0\n")
            self.assertEqual(os.waitstatus_to_exitcode(s.wait()), 0)


def out_of_line_mode():
    """A new terminal's modes with line mode off (stty -icanon)."""
    modes = new_terminal_modes()
    modes[3] &= ~termios.ICANON
    modes[6][termios.VMIN] = 1
    modes[6][termios.VTIME] = 0
    return modes


class OutOfLineMode(unittest.TestCase):
    """With the terminal out of line mode a read is no line: the rest of a
    bad answer's line is discarded up to its line end, as from a pipe."""

    def test_the_rest_of_a_bad_roll_numbers_line_is_discarded(self):
        with Session(command("rollnodes"), modes=out_of_line_mode()) as s:
            s.expect(SCREEN_MENU)
            s.send(b"1\n")
            s.expect(ROLLNO)
            s.send(b"1x")
            s.expect(on_screen(bad_number("rollnodes")))
            s.send(b"2\n")
            s.expect(ROLLNO)
            s.send(b"3\n")
            s.expect(ROLLNO)
            s.send(b"-1\n")
            s.wait_for_key_wait()
            s.send(b"k")
            s.expect(SCREEN_MENU)
            s.send(b"4\n")
            s.expect(b"Travers\r\n\r\n\r\n")
            s.wait_for_key_wait()
            s.take_what_is_shown()  # all the traverse wrote before its key wait
            shown = s.output[s.seen:]
            self.assertEqual(without_paste_marks(shown), b"3\r\n", s.output[-200:])
            s.send(b"k")
            s.expect(SCREEN_MENU)
            s.send(b"0\n")
            self.assertEqual(os.waitstatus_to_exitcode(s.wait()), 0)

    def test_seekten_takes_nothing_of_a_refused_answers_line(self):
        with Session(command("seekten"), modes=out_of_line_mode()) as s:
            s.expect(on_screen(SEEKTEN_START))
            s.send(b"4x")
            s.expect(on_screen(bad_number("seekten")))
            s.send(b"9\n")
            s.expect(b"Enter No= ")
            s.send(TEN + b"9\n")
            s.expect(b"Location is= 9")


if __name__ == "__main__":
    programs.main()
