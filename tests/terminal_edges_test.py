"""The terminal at its edges: sessions without job control, the echo of
lines typed ahead, a standard stream that is not the terminal, a paste at a
key wait, a signal that ends the program behind text."""

import fcntl
import os
import signal
import struct
import termios
import threading
import unittest

import programs
from programs import CLEAR, MENU, SEEKTEN_START, bad_number, command, wait_until
from pty_session import STOPPED_MARK, Session, on_screen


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
            self.assertTrue(s.output.endswith(b"Location is= 4\r\n"), s.output[-60:])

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

    def test_a_drawing_after_fg_shows_no_diagnostic_sent_elsewhere(self):
        log = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"rollnodes-{os.getpid()}.log")
        argv = ["sh", "-c", 'exec "$0" 2>"$1"'] + command("rollnodes") + [log]
        try:
            with Session(argv, job_control=True) as s:
                s.expect(SCREEN_MENU)
                s.send(b"2\n")
                s.expect(b"Position= ")
                s.send(b"x\n")
                s.expect(b"Position= ")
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
            with open(log, "rb") as written:
                self.assertEqual(written.read(), bad_number("rollnodes"))
        finally:
            os.unlink(log)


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


class KeyWaitsAndPastes(unittest.TestCase):
    def test_a_long_paste_at_a_key_wait_is_dropped_whole(self):
        paste = b"0\n" * 10_000
        with Session(command("rollnodes")) as s:
            s.expect(SCREEN_MENU)
            s.send(b"4\n")
            s.expect(b"Travers")
            s.wait_for_key_wait()
            writer = threading.Thread(target=s.send, args=(paste,))
            writer.start()
            s.expect(SCREEN_MENU)
            writer.join()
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
                self.assertTrue(s.output.endswith(b"Location is= 1\r\n"), s.output[-60:])
                self.assertEqual(s.modes(), s.found_modes)


if __name__ == "__main__":
    programs.main()
