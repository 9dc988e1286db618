"""The programs in a pseudo-terminal: what a person sees and types.

Each test starts from terminal modes that differ from the defaults, so that
"restored" means restored exactly, not reset to some standard."""

import os
import signal
import termios
import unittest

from programs import (CLEAR, EMPTY, MENU, POSITION, ROLLNO, command, listing)
from pty_session import STOPPED_MARK, Session


def unusual_modes():
    master, slave = os.openpty()
    modes = termios.tcgetattr(slave)
    os.close(master)
    os.close(slave)
    modes[0] &= ~termios.IXON
    modes[6][termios.VERASE] = b"\x08"
    modes[6][termios.VMIN] = 3
    return modes


def on_screen(text):
    """The text as the terminal shows it: each line end becomes CR LF."""
    return text.replace(b"\n", b"\r\n")


SCREEN_MENU = CLEAR + on_screen(MENU)


def rollnodes(**options):
    return Session(command("rollnodes"), modes=unusual_modes(), **options)


class Screen(unittest.TestCase):
    def assertExitedWith(self, session, code):
        status = session.wait()
        self.assertTrue(os.WIFEXITED(status), f"wait status {status}")
        self.assertEqual(os.WEXITSTATUS(status), code)
        self.assertEqual(session.modes(), session.found_modes)

    def assertKilledBy(self, session, sig):
        status = session.wait()
        self.assertTrue(os.WIFSIGNALED(status), f"wait status {status}")
        self.assertEqual(os.WTERMSIG(status), sig)
        self.assertEqual(session.modes(), session.found_modes)

    def choose_exit(self, session):
        """Chooses 0 at the menu; the program must end with status 0 and
        the modes it found."""
        session.send(b"0\n")
        self.assertExitedWith(session, 0)

    def press_key(self, session, key):
        """Presses a key once the program waits for one; returns what the
        screen showed from then on up to the next menu."""
        session.wait_for_key_wait()
        session.send(key)
        shown = session.expect(SCREEN_MENU)
        session.wait_for_line_mode()
        return shown


class RollnodesOnATerminal(Screen):
    def test_menu_is_on_a_cleared_screen_before_any_input(self):
        with rollnodes() as s:
            self.assertEqual(s.expect(SCREEN_MENU), SCREEN_MENU)
            self.choose_exit(s)
            self.assertTrue(s.output.endswith(on_screen(MENU) + b"0\r\n"),
                            "choice 0 leaves the menu and the typed 0")

    def test_traverse_waits_for_one_key_without_echo(self):
        with rollnodes() as s:
            s.expect(SCREEN_MENU)
            s.send(b"1\n5\n-7\n-1\n")
            s.expect(b"-1\r\n")
            self.assertNotIn(b"x", self.press_key(s, b"x"))
            s.send(b"4\n")
            s.expect(CLEAR + on_screen(listing(5, -7)))
            self.assertTrue(s.running(), "the list stays until a key")
            self.assertNotIn(b"q", self.press_key(s, b"q"))
            self.choose_exit(s)

    def test_key_wait_keeps_lines_typed_ahead(self):
        with rollnodes() as s:
            s.expect(SCREEN_MENU)
            # One write: traverse, then delete at position 1 typed ahead.
            s.send(b"4\n3\n1\n")
            s.expect(b"Travers")
            s.wait_for_key_wait()
            self.assertNotIn(b"Position", s.output)
            s.send(b"k")
            s.expect(SCREEN_MENU + CLEAR + on_screen(POSITION + EMPTY))
            self.press_key(s, b" ")
            self.choose_exit(s)

    def test_a_key_that_sends_several_bytes_is_one_press(self):
        keys = {"up arrow": b"\x1b[A", "F5": b"\x1b[15~", "F1": b"\x1bOP",
                "escape": b"\x1b", "e acute": "é".encode(),
                "euro": "€".encode(), "emoji": "😀".encode()}
        with rollnodes() as s:
            s.expect(SCREEN_MENU)
            for name, key in keys.items():
                with self.subTest(name):
                    s.send(b"4\n")
                    s.expect(b"Travers")
                    self.press_key(s, key)
            # A byte left behind would make this "0" bad input.
            self.choose_exit(s)

    def test_ctrl_d_at_the_menu_ends_with_status_0(self):
        with rollnodes() as s:
            s.expect(SCREEN_MENU)
            s.send(b"\x04")
            self.assertExitedWith(s, 0)

    def test_ctrl_d_while_building_keeps_the_list_and_ends(self):
        with rollnodes() as s:
            s.expect(SCREEN_MENU)
            s.send(b"1\n9\n")
            s.expect(ROLLNO * 2)
            s.send(b"\x04")
            self.assertExitedWith(s, 0)

    def test_ending_signals_restore_the_modes_during_a_key_wait(self):
        ways = [("ctrl-c", signal.SIGINT, lambda s: s.send(b"\x03")),
                ("sigterm", signal.SIGTERM, lambda s: os.kill(s.pid, signal.SIGTERM)),
                ("sighup", signal.SIGHUP, lambda s: os.kill(s.pid, signal.SIGHUP)),
                ("ctrl-backslash", signal.SIGQUIT, lambda s: s.send(b"\x1c"))]
        for name, sig, deliver in ways:
            with self.subTest(name), rollnodes() as s:
                s.expect(SCREEN_MENU)
                s.send(b"4\n")
                s.wait_for_key_wait()
                deliver(s)
                self.assertKilledBy(s, sig)

    def test_ctrl_c_at_the_menu_ends_the_program(self):
        with rollnodes() as s:
            s.expect(SCREEN_MENU)
            s.send(b"\x03")
            self.assertKilledBy(s, signal.SIGINT)

    def test_ctrl_z_restores_the_modes_and_fg_resumes_the_key_wait(self):
        with rollnodes(job_control=True) as s:
            s.expect(SCREEN_MENU)
            s.send(b"4\n")
            s.wait_for_key_wait()
            s.send(b"\x1a")
            s.expect(STOPPED_MARK)
            self.assertEqual(s.modes(), s.found_modes, "modes while stopped")
            s.send(b"fg\n")
            self.press_key(s, b"k")
            self.choose_exit(s)


    def test_key_wait_survives_a_stop_by_sigstop_and_the_shell_resetting_modes(self):
        with rollnodes() as s:
            s.expect(SCREEN_MENU)
            s.send(b"4\n")
            s.wait_for_key_wait()
            os.kill(s.pid, signal.SIGSTOP)
            termios.tcsetattr(s.slave, termios.TCSANOW, s.found_modes)
            os.kill(s.pid, signal.SIGCONT)
            self.press_key(s, b"k")
            self.choose_exit(s)


class SeektenOnATerminal(Screen):
    def test_report_stays_until_a_key(self):
        with Session(command("seekten"), modes=unusual_modes()) as s:
            s.expect(CLEAR + b"\r\n    -:Enter the list:-\r\nEnter No= ")
            s.send(b"1 2 3 4 5 6 7 4 9 10\n4\n")
            s.expect(b"Enter No. to search= \r\nLocation is= 4")
            s.wait_for_key_wait()
            self.assertTrue(s.running(), "the report stays until a key")
            s.send(b"\x1b[B")
            self.assertExitedWith(s, 0)
            self.assertTrue(s.output.endswith(b"Location is= 4"))

    def test_early_end_says_so_and_exits_1(self):
        with Session(command("seekten"), modes=unusual_modes()) as s:
            s.expect(b"Enter No= ")
            s.send(b"1\n\x04")
            s.expect(b"input ended before all eleven numbers were read")
            self.assertExitedWith(s, 1)


if __name__ == "__main__":
    unittest.main(verbosity=2)
