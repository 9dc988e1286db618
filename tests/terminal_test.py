"""The programs in a pseudo-terminal: what a person sees and types.

Each test starts from terminal modes that differ from the defaults, so that
"restored" means restored exactly, not reset to some standard."""

import os
import signal
import termios
import time
import unittest

import programs
from programs import (CLEAR, EMPTY, HEADING, MENU, NOT_FOUND, PASTE_MARKS_OFF,
                      PASTE_MARKS_ON, POSITION, ROLLNO, TYPIST_GAP, bad_number, command,
                      ended, listing, paste_dropped, timed_rounds, wait_until,
                      without_paste_marks)
from pty_session import (STOPPED_MARK, Session, bytes_unread, new_terminal_modes, on_screen,
                         window_end)


def unusual_modes():
    modes = new_terminal_modes()
    modes[0] &= ~termios.IXON
    modes[6][termios.VERASE] = b"\x08"
    modes[6][termios.VMIN] = 3
    return modes


def changed_modes(modes):
    """Modes a user might set with stty while the program runs."""
    changed = [list(m) if isinstance(m, list) else m for m in modes]
    changed[0] ^= termios.IXANY
    changed[6][termios.VKILL] = b"\x0b"
    return changed


SCREEN_MENU = CLEAR + on_screen(MENU)
# Enough key waits for a change of the modes that a SIGCONT can interrupt to
# be caught in the act.
STORM_WAITS = 400


# How long the programs wait for each byte of a key that stops inside an
# escape sequence or a character, and the pause a test makes before it
# sends the rest.
KEY_STRAGGLE = 0.1
STRAGGLE_PAUSE = 0.05


def rollnodes(**options):
    return Session(command("rollnodes"), modes=unusual_modes(), **options)


class Screen(unittest.TestCase):
    def assertExitedWith(self, session, code, modes=None):
        status = session.wait()
        self.assertTrue(os.WIFEXITED(status), f"wait status {status}")
        self.assertEqual(os.WEXITSTATUS(status), code)
        self.assertEqual(session.modes(), modes or session.found_modes)

    def stop_at_the_traverse(self, session):
        """Chooses the traverse and stops the program by Ctrl-Z at its key
        wait, under the session's tiny shell."""
        session.send(b"4\n")
        session.wait_for_key_wait()
        session.send(b"\x1a")
        session.expect(STOPPED_MARK)

    def assertKilledBy(self, session, sig):
        status = session.wait()
        self.assertTrue(os.WIFSIGNALED(status), f"wait status {status}")
        self.assertEqual(os.WTERMSIG(status), sig)
        self.assertEqual(session.modes(), session.found_modes)

    def choose_exit(self, session, modes=None):
        """Chooses 0 at the menu; the program must end with status 0 and
        the modes it found (or `modes`, where the test changed them)."""
        session.send(b"0\n")
        self.assertExitedWith(session, 0, modes)

    def traverse_and_press(self, session, key):
        """Chooses the traverse at the menu and presses `key` at its wait."""
        session.send(b"4\n")
        session.expect(b"Travers")
        return self.press_key(session, key)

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
                "euro": "€".encode(), "emoji": "😀".encode(),
                "heart with its variation selector": "\u2764\ufe0f".encode(),
                "thumbs up with a skin tone": "\U0001f44d\U0001f3fd".encode(),
                "flag": "\U0001f1e9\U0001f1ea".encode(),
                "family joined": "\U0001f468\u200d\U0001f469\u200d\U0001f467".encode()}
        with rollnodes() as s:
            s.expect(SCREEN_MENU)
            for name, key in keys.items():
                with self.subTest(name):
                    self.traverse_and_press(s, key)
            # A byte left behind would make this "0" bad input or "10".
            self.choose_exit(s)

    def test_a_key_whose_bytes_straggle_is_one_press(self):
        # The rest of the key comes a pause after the program has read its
        # first byte alone, as on a slow line or over ssh; the wait must not
        # end in between. A round in which the test itself, slowed by the
        # machine's load, sent the rest later than the program waits for it
        # shows nothing, and is run again.
        for _ in timed_rounds():
            with rollnodes() as s:
                s.expect(SCREEN_MENU)
                s.send(b"4\n")
                s.wait_for_key_wait()
                sent = time.monotonic()
                s.send(b"\x1b[")
                wait_until(lambda: bytes_unread(s.slave) == 0,
                           "the program never read the key's first byte",
                           pause=lambda: None)
                while time.monotonic() - sent < STRAGGLE_PAUSE:
                    if s.modes()[3] & termios.ECHO:
                        self.fail(f"the wait ended on the key's first byte, less than "
                                  f"{STRAGGLE_PAUSE} s after it, where it waits "
                                  f"{KEY_STRAGGLE} s for the rest")
                else:
                    s.send(b"A")
                    if time.monotonic() - sent < KEY_STRAGGLE:
                        s.expect(SCREEN_MENU)
                        s.wait_for_line_mode()
                        # "A" left behind would make this "A4", bad input.
                        s.send(b"4\n")
                        s.expect(CLEAR + on_screen(HEADING))
                        self.press_key(s, b"k")
                        self.choose_exit(s)
                        return
        self.fail(f"in no round for {programs.DEADLINE} s did the test send the "
                  f"rest of the key within {KEY_STRAGGLE} s")

    def test_only_a_key_pressed_during_the_wait_ends_it(self):
        # Typed in one go, before the wait begins: what is there already is
        # not the key. (name, typed, what each key wait shows, whether the
        # end of input typed ends the program at the menu)
        cases = [("a line still being typed", b"4\n9", [b"Travers"], False),
                 ("an end of input typed ahead", b"4\n\x04", [b"Travers"], True),
                 ("an end of input behind lines typed ahead", b"4\n3\n1\n\x04",
                  [b"Travers", CLEAR + on_screen(POSITION + EMPTY)], True),
                 # The line end that stands for the Ctrl-D is on the screen
                 # during the wait, not only after the key.
                 ("an end of input typed ahead behind a message", b"3\n1\n\x04",
                  [CLEAR + on_screen(POSITION + EMPTY) + b"\r\n"], True)]
        for name, typed, waits, ends_at_the_menu in cases:
            with self.subTest(name), rollnodes() as s:
                s.expect(SCREEN_MENU)
                s.send(typed)
                for shown in waits:
                    s.expect(shown)
                    s.wait_for_key_wait()
                    s.send(b"k")
                s.expect(SCREEN_MENU)
                if ends_at_the_menu:
                    self.assertExitedWith(s, 0)
                else:
                    s.wait_for_line_mode()
                    self.choose_exit(s)  # "9" left behind would make it "90"

    def test_dialogues_that_wait_for_a_key_and_one_that_does_not(self):
        with rollnodes() as s:
            s.expect(SCREEN_MENU)
            s.send(b"1\n5\n-1\n")
            self.press_key(s, b"k")
            s.send(b"2\n")
            s.expect(on_screen(POSITION))
            s.send(b"1\n")
            s.expect(ROLLNO)
            s.send(b"7\n")
            s.wait_for_key_wait()  # an insertion ends with a key wait
            self.assertNotIn(MENU[-20:], s.output[s.seen:])
            self.press_key(s, b"k")
            s.send(b"3\n")
            s.expect(on_screen(POSITION))
            # A deletion that succeeds shows the menu again without one.
            s.send(b"1\n")
            s.expect(b"1\r\n" + SCREEN_MENU)
            # One at a position past the end says so, and waits.
            s.send(b"3\n")
            s.expect(on_screen(POSITION))
            s.send(b"5\n")
            s.expect(b"5\r\n" + on_screen(NOT_FOUND))
            s.wait_for_key_wait()
            self.assertNotIn(MENU[-20:], s.output[s.seen:])
            self.press_key(s, b"k")
            s.send(b"4\n")
            s.expect(CLEAR + on_screen(listing(5)))
            self.press_key(s, b"k")
            self.choose_exit(s)

    def test_every_choice_starts_on_a_cleared_screen(self):
        # (choice, its dialogue's first screen, what ends the dialogue)
        choices = [(b"1", ROLLNO, b"-1\n"), (b"2", on_screen(POSITION), b"\x04"),
                   (b"3", on_screen(POSITION), b"\x04"), (b"4", on_screen(HEADING), b"")]
        for choice, first, ending in choices:
            with self.subTest(choice=choice), rollnodes() as s:
                s.expect(SCREEN_MENU)
                s.send(choice + b"\n")
                s.expect(choice + b"\r\n" + CLEAR + first)
                s.send(ending)
                if ending != b"\x04":  # an end of input takes the menu back
                    s.wait_for_key_wait()
                    s.send(b"k")
                s.expect(SCREEN_MENU)
                s.wait_for_line_mode()
                self.choose_exit(s)

    def test_a_signal_ignored_at_start_stays_ignored_during_a_key_wait(self):
        # As under nohup, or a shell that runs the program with the stops
        # ignored: the signal changes nothing, and Ctrl-Z does nothing. A
        # shell stands by to show a stop.
        def kill_with(sig):
            return lambda s: os.kill(s.program_pid(), sig)
        ways = [("ctrl-z", signal.SIGTSTP, lambda s: s.send(b"\x1a"))]
        ways += [(sig.name, sig, kill_with(sig)) for sig in (
            signal.SIGHUP, signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU)]
        for name, sig, deliver in ways:
            with self.subTest(name), Session(command("rollnodes"), modes=unusual_modes(),
                                             job_control=True, ignored=(sig,)) as s:
                s.expect(SCREEN_MENU)
                s.send(b"4\n")
                s.wait_for_key_wait()
                deliver(s)
                s.send(b"k")
                s.wait_until(lambda: s.output.find(SCREEN_MENU, s.seen) >= 0
                             or STOPPED_MARK in s.output or not s.running(),
                             "neither the menu nor a stop came after the key")
                self.assertNotIn(STOPPED_MARK, s.output, "stopped")
                s.expect(SCREEN_MENU)
                s.wait_for_line_mode()
                self.choose_exit(s)

    def test_ctrl_d_at_the_menu_ends_with_status_0(self):
        with rollnodes() as s:
            s.expect(SCREEN_MENU)
            s.send(b"\x04")
            self.assertExitedWith(s, 0)

    def test_every_ending_signal_restores_the_modes_during_a_key_wait(self):
        def kill_with(sig):
            return lambda s: os.kill(s.pid, sig)
        ways = [("ctrl-c", signal.SIGINT, lambda s: s.send(b"\x03")),
                ("ctrl-backslash", signal.SIGQUIT, lambda s: s.send(b"\x1c"))]
        ways += [(sig.name, sig, kill_with(sig)) for sig in (
            signal.SIGTERM, signal.SIGHUP, signal.SIGUSR1, signal.SIGUSR2,
            signal.SIGALRM, signal.SIGVTALRM, signal.SIGPROF, signal.SIGXCPU,
            signal.SIGXFSZ, signal.SIGSYS, signal.SIGTRAP, signal.SIGPOLL,
            signal.SIGPWR, signal.SIGRTMIN, signal.SIGRTMAX)]
        for name, sig, deliver in ways:
            with self.subTest(name), rollnodes() as s:
                s.expect(SCREEN_MENU)
                s.send(b"4\n")
                s.wait_for_key_wait()
                deliver(s)
                self.assertKilledBy(s, sig)

    def test_ctrl_d_ends_the_dialogue_it_is_typed_at_and_the_program_goes_on(self):
        with rollnodes() as s:
            s.expect(SCREEN_MENU)
            s.send(b"1\n")
            s.expect(ROLLNO)
            s.send(b"9\n")
            s.expect(b"9\r\n" + ROLLNO)
            s.send(b"\x04")
            self.assertEqual(s.expect(b"\r\n"), b"\r\n", "a fresh line")
            self.press_key(s, b"k")  # the list ends as if -1 had been typed
            for name, typed, prompt in [
                    ("insert position", b"2\n", on_screen(POSITION)),
                    ("insert roll number", b"2\n1\n", ROLLNO),
                    ("delete position", b"3\n", on_screen(POSITION))]:
                with self.subTest(name):
                    s.send(typed)
                    s.expect(prompt)
                    s.send(b"\x04")
                    self.assertEqual(s.expect(SCREEN_MENU), b"\r\n" + SCREEN_MENU,
                                     "the menu comes back at once")
            s.send(b"4\n")
            s.expect(CLEAR + on_screen(listing(9)))
            self.press_key(s, b"k")
            self.choose_exit(s)

    def test_modes_changed_between_key_waits_are_the_ones_restored(self):
        with rollnodes() as s:
            s.expect(SCREEN_MENU)
            self.traverse_and_press(s, b"k")
            changed = changed_modes(s.modes())
            termios.tcsetattr(s.slave, termios.TCSANOW, changed)
            self.traverse_and_press(s, b"k")
            self.assertEqual(s.modes(), changed)
            self.choose_exit(s, changed)

    def test_a_storm_of_sigcont_never_leaves_the_key_wait_modes_behind(self):
        # SIGCONT after SIGCONT while the key wait sets its modes and while
        # it puts them back, from the moment the test types until it sees
        # the change done: a handler that ran between a change of the modes
        # and its record would leave the key-wait modes on at the menu. The
        # signals go only while a change is due, so the work is bounded by
        # the program's own pace, whatever the load.
        def storm_until(done, what):
            def sent_and_done():
                os.kill(s.pid, signal.SIGCONT)
                s._pump(0)
                return done()
            wait_until(sent_and_done, what, pause=lambda: None,
                       describe=lambda: f"the screen had {s.output[-300:]!r}")

        def menu_back():
            return s.output.find(SCREEN_MENU, s.seen) >= 0

        with rollnodes() as s:
            s.expect(SCREEN_MENU)
            for wait in range(STORM_WAITS):
                s.send(b"4\n")
                storm_until(lambda: not s.modes()[3] & termios.ECHO, "the key wait never began")
                s.send(b"k")
                storm_until(menu_back, "the menu never came back after the key")
                s.expect(SCREEN_MENU)
                # The modes go back before the menu is printed.
                self.assertEqual(s.modes(), s.found_modes,
                                 f"the modes at the menu after key wait {wait + 1}")
            self.choose_exit(s)

    def test_ctrl_c_at_the_menu_ends_the_program(self):
        with rollnodes() as s:
            s.expect(SCREEN_MENU)
            s.send(b"\x03")
            self.assertKilledBy(s, signal.SIGINT)

    def test_ctrl_z_restores_the_modes_and_fg_resumes_the_key_wait(self):
        with rollnodes(job_control=True) as s:
            s.expect(SCREEN_MENU)
            self.stop_at_the_traverse(s)
            self.assertEqual(s.modes(), s.found_modes, "modes while stopped")
            # What the user sets while the program is stopped is what the
            # program puts back after the wait.
            changed = changed_modes(s.modes())
            termios.tcsetattr(s.slave, termios.TCSANOW, changed)
            s.send(b"fg\n")
            self.press_key(s, b"k")
            self.assertEqual(s.modes(), changed)
            self.choose_exit(s, changed)

    def test_only_a_stop_earns_a_drawing(self):
        with rollnodes(job_control=True) as s:
            s.expect(SCREEN_MENU)
            self.stop_at_the_traverse(s)
            s.send(b"fg\n")
            s.expect(b"fg\r\n")
            self.assertEqual(without_paste_marks(s.expect(CLEAR + on_screen(HEADING))),
                             CLEAR + on_screen(HEADING))
            s.wait_for_key_wait()
            # A continue that ends no stop: the screen is as it was.
            os.kill(s.program_pid(), signal.SIGCONT)
            self.assertEqual(without_paste_marks(self.press_key(s, b"k")), SCREEN_MENU)
            self.choose_exit(s)
            self.assertEqual(s.output[s.seen:], b"0\r\n")

    def test_the_drawing_after_fg_fits_the_window(self):
        # The text since the last clear, as much of it as the window holds:
        # whole lines from the end, each taking as many rows as its length
        # needs. (name, window, what to type at which prompt, the text
        # since the last clear)
        numbers = range(1, 41)
        long_line = b" ".join(b"%d" % n for n in range(1, 30)) + b" -1\n"
        traverse = ([(SCREEN_MENU, b"1\n" + b"".join(b"%d\n" % n for n in numbers)
                      + b"-1\n"), (None, b"k"), (SCREEN_MENU, b"4\n")], listing(*numbers))
        cases = [("60 rows", (60, 80)) + traverse,
                 ("30 rows", (30, 80)) + traverse,
                 ("20 columns", (24, 20),
                  [(SCREEN_MENU, b"1\n"), (ROLLNO, long_line)],
                  ROLLNO + long_line + ROLLNO * 29)]
        for name, (rows, columns), steps, copy in cases:
            with self.subTest(name), rollnodes(job_control=True, size=(rows, columns)) as s:
                for shown, typed in steps:
                    if shown is None:
                        s.wait_for_key_wait()
                    else:
                        s.expect(shown)
                    s.send(typed)
                s.wait_for_key_wait()
                s.send(b"\x1a")
                s.expect(STOPPED_MARK)
                s.send(b"fg\n")
                s.expect(b"fg\r\n")
                drawn = without_paste_marks(self.press_key(s, b"k")[:-len(SCREEN_MENU)])
                self.assertEqual(drawn, CLEAR + on_screen(window_end(copy, rows, columns)))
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

    def test_early_end_says_so_and_exits_1(self):
        with Session(command("seekten"), modes=unusual_modes()) as s:
            s.expect(b"Enter No= ")
            s.send(b"1\n\x04")
            s.expect(b"input ended before all eleven numbers were read")
            self.assertExitedWith(s, 1)


class ATerminalThatCannotClear(Screen):
    """TERM unset, empty or "dumb": no escape sequence, and a line end
    where a clear would have taken the cursor off text."""

    def test_no_escape_sequence(self):
        for name, env in [("dumb", {"TERM": "dumb"}), ("empty", {"TERM": ""}),
                          ("unset", {})]:
            with self.subTest(name), Session(command("rollnodes"),
                                             modes=unusual_modes(), env=env) as s:
                s.expect(on_screen(MENU))
                s.send(b"3\n")
                s.expect(on_screen(POSITION))
                s.send(b"1\n")
                s.expect(on_screen(EMPTY))
                self.press_key_and_see(s, on_screen(MENU))
                s.send(b"4\n")
                s.expect(on_screen(HEADING))
                self.press_key_and_see(s, on_screen(MENU))
                self.choose_exit(s)
                self.assertEqual(s.output, on_screen(
                    MENU + b"3\n" + POSITION + b"1\n" + EMPTY + b"\n" + MENU +
                    b"4\n" + HEADING + MENU + b"0\n"))

    def test_no_escape_sequence_in_the_drawing_after_fg(self):
        for name, env in [("dumb", {"TERM": "dumb"}), ("empty", {"TERM": ""}),
                          ("unset", {})]:
            with self.subTest(name), Session(command("rollnodes"), modes=unusual_modes(),
                                             env=env, job_control=True) as s:
                s.expect(on_screen(MENU))
                self.stop_at_the_traverse(s)
                s.send(b"fg\n")
                s.expect(b"fg\r\n" + on_screen(HEADING))  # drawn again
                self.press_key_and_see(s, on_screen(MENU))
                self.choose_exit(s)
                self.assertNotIn(b"\x1b", s.output)

    def press_key_and_see(self, session, shown):
        session.wait_for_key_wait()
        session.send(b"k")
        session.expect(shown)
        session.wait_for_line_mode()


class OneInteractiveStreamIsAPlainTranscript(Screen):
    """A terminal on one side only: no clear, no key wait, the texts alone."""

    def test_piped_input_shown_on_the_terminal(self):
        script = b"1\n10\n20\n-1\n4\n0\n"
        with Session(command("rollnodes"), modes=unusual_modes(), stdin=script) as s:
            self.assertExitedWith(s, 0)
            transcript = MENU + ROLLNO * 3 + MENU + listing(10, 20) + MENU
            self.assertEqual(s.output, on_screen(transcript + b"\n"),
                             "every result stays readable; the last line is ended")

    def test_a_diagnostic_starts_on_a_line_of_its_own(self):
        # Standard error on the terminal of standard output, input from a
        # file: each line on standard error starts a line, and no empty
        # line follows it.
        start = b"\n    -:Enter the list:-\nEnter No= "
        ended = (b"seekten: input ended before all eleven numbers were read; "
                 b"no search was made\n")
        cases = [("input ended", b"", start + b"\n" + ended),
                 ("bad input", b"x\n", start + b"\n" + bad_number("seekten") +
                  b"\nEnter No= \n" + ended)]
        for name, script, screen in cases:
            with self.subTest(name), Session(command("seekten"), modes=unusual_modes(),
                                             stdin=script) as s:
                self.assertExitedWith(s, 1)
                self.assertEqual(s.output, on_screen(screen))

    def test_seekten_ends_its_last_line(self):
        # Input from a file at a shell: the shell's prompt starts on a line
        # of its own after the report, whichever it is.
        start = b"\n    -:Enter the list:-" + b"\nEnter No= " * 10 + b"\nEnter No. to search= "
        for sought, report in [(b"4", b"\nLocation is= 4"), (b"11", b"\nLocation Not Found")]:
            with self.subTest(report), Session(
                    command("seekten"), modes=unusual_modes(),
                    stdin=b"1 2 3 4 5 6 7 8 9 10\n" + sought + b"\n") as s:
                self.assertExitedWith(s, 0)
                self.assertEqual(s.output, on_screen(start + report + b"\n"))

    def test_typed_input_with_output_to_a_pipe(self):
        with Session(command("rollnodes"), modes=unusual_modes(), stdout_pipe=True) as s:
            s.send(b"4\n0\n")
            self.assertExitedWith(s, 0)
            self.assertEqual(s.read_stdout(), ended(MENU + listing() + MENU))


class TheLastLineIsEnded(Screen):
    """However the program ends by itself, the shell's prompt starts on a
    line of its own, and no empty line is added."""

    KEY_WAIT = None
    # (name, program, steps of (what to wait for, what to type), status,
    #  how the screen ends)
    WAYS = [
        ("choice 0", "rollnodes", [(SCREEN_MENU, b"0\n")], 0, b"= 0\r\n"),
        ("ctrl-d at the menu", "rollnodes", [(SCREEN_MENU, b"\x04")], 0, b"= \r\n"),
        ("the search report", "seekten",
         [(b"Enter No= ", b"1 2 3 4 5 6 7 8 9 10\n4\n"), (KEY_WAIT, b"k")], 0,
         b"Location is= 4\r\n"),
        ("an early end", "seekten", [(b"Enter No= ", b"5\n\x04")], 1,
         b"Enter No= \r\nseekten: input ended before all eleven numbers were "
         b"read; no search was made\r\n"),
    ]

    def test_every_way_out(self):
        for name, program, steps, status, ending in self.WAYS:
            with self.subTest(name), Session(command(program),
                                             modes=unusual_modes()) as s:
                for shown, typed in steps:
                    if shown is self.KEY_WAIT:
                        s.wait_for_key_wait()
                    else:
                        s.expect(shown)
                    s.send(typed)
                self.assertExitedWith(s, status)
                self.assertTrue(without_paste_marks(s.output).endswith(ending),
                                f"the screen ends {s.output[-60:]!r}")


# What a terminal sends around a paste once the program asks it to mark them.
PASTE_START = b"\x1b[200~"
PASTE_END = b"\x1b[201~"


def pasted(lines, marked, last_line_end=True):
    text = b"0\n" * lines if last_line_end else b"0\n" * (lines - 1) + b"0"
    return PASTE_START + text + PASTE_END if marked else text


def bytes_read_by(pid):
    """How many bytes the process has read so far: the program reads only
    its terminal."""
    with open(f"/proc/{pid}/io") as io:
        return int(dict(line.split(": ") for line in io.read().splitlines())["rchar"])


class KeysTypedAfterTheKey(Screen):
    """What a person types after a key wait's key is the next prompt's; a
    paste is no key press; a hang-up ends the program."""

    def test_a_choice_typed_40_ms_after_the_key_is_echoed_and_read(self):
        # A round in which the wait, slowed by the machine's load, had not
        # ended by the time the test typed shows nothing, and is run again.
        with rollnodes() as s:
            s.expect(SCREEN_MENU)
            for _ in timed_rounds():
                s.send(b"4\n")
                s.wait_for_key_wait()
                pressed = time.monotonic()
                s.send(b"x")
                time.sleep(max(0.0, pressed + TYPIST_GAP - time.monotonic()))
                if not s.modes()[3] & termios.ECHO:
                    s.expect(SCREEN_MENU)
                    s.wait_for_line_mode()
                    continue
                s.send(b"4\n")
                shown = s.expect(CLEAR + on_screen(HEADING))
                self.assertIn(b"4\r\n", shown, "the 4 was not echoed")
                self.press_key(s, b"k")
                self.choose_exit(s)
                return
        self.fail(f"in no round for {programs.DEADLINE} s did the wait end within "
                  f"{TYPIST_GAP} s of the key")

    def test_a_line_still_being_typed_is_no_key_and_the_wait_goes_on(self):
        with rollnodes() as s:
            s.expect(SCREEN_MENU)
            s.send(b"4\n9")
            s.expect(b"Travers")
            s.wait_for_key_wait()
            # Long past the straggle of a key and the gaps of a paste.
            time.sleep(3 * KEY_STRAGGLE)
            s._pump(0)
            self.assertNotIn(MENU[-20:], s.output[s.seen:], "the 9 ended the wait")
            self.assertFalse(s.modes()[3] & termios.ECHO, "the wait is over")
            self.press_key(s, b"k")
            self.choose_exit(s)  # "9" left behind would make it "90"

    def test_a_paste_at_a_key_wait_is_dropped_and_counted(self):
        # (name, what the terminal sends, lines dropped). A paste is no key:
        # its line is said and the wait goes on. An unmarked one arrives as
        # a paste does, at once, and its first character came as a key.
        cases = [("100 lines", pasted(100, False), 100),
                 ("10,000 lines", pasted(10_000, False), 10_000),
                 ("two lines", pasted(2, False), 2),
                 ("an arrow and two lines", b"\x1b[A1\n2\n", 2),
                 ("100 lines marked", pasted(100, True), 100),
                 ("10,000 lines marked", pasted(10_000, True), 10_000),
                 ("two lines marked, the last without its end", pasted(2, True, False), 2)]
        for name, paste, lines in cases:
            with self.subTest(name), rollnodes() as s:
                s.expect(SCREEN_MENU)
                s.send(b"4\n")
                s.expect(on_screen(HEADING) + PASTE_MARKS_ON)
                s.wait_for_key_wait()
                s.paste(paste).join(programs.DEADLINE)
                if paste.startswith(PASTE_START):
                    s.expect(on_screen(paste_dropped(lines)))
                else:
                    s.expect_unmarked_paste_dropped(lines)
                self.assertFalse(s.modes()[3] & termios.ECHO, "the wait ended")
                self.assertNotIn(MENU[-20:], s.output[s.seen:], "the wait ended")
                self.press_key(s, b"k")
                self.choose_exit(s)  # a "0" of the paste would have ended it

    def test_a_key_and_the_choice_behind_it_in_one_read_are_both_taken(self):
        # Over a laggy link the key and the next choice come together: the
        # key ends the wait and the choice, shown, answers the menu. (name,
        # the key and what came with it, the screen the choice brings)
        cases = [("a letter and 4 Enter", b"x4\n", CLEAR + on_screen(HEADING)),
                 ("Enter and 4 Enter", b"\n4\n", CLEAR + on_screen(HEADING)),
                 ("two keys rolled over", b"x4", CLEAR + on_screen(HEADING)),
                 ("an emoji and 3 Enter", "\u2764\ufe0f3\n".encode(),
                  CLEAR + on_screen(POSITION))]
        for name, typed, brought in cases:
            with self.subTest(name), rollnodes() as s:
                s.expect(SCREEN_MENU)
                s.send(b"4\n")
                s.wait_for_key_wait()
                s.send(typed)
                # Shown as the terminal would have echoed it.
                choice = b"4" if b"4" in typed else b"3"
                self.assertIn(choice, s.expect(SCREEN_MENU), "the choice was not shown")
                if not typed.endswith(b"\n"):
                    s.send(b"\n")
                s.expect(brought)
                self.assertNotIn(b"pasted", s.output)
                s.send(b"\x03")
                s.wait()

    def test_escape_then_a_key_40_ms_later_is_two_keys(self):
        with rollnodes() as s:
            s.expect(SCREEN_MENU)
            s.send(b"4\n")
            s.wait_for_key_wait()
            s.send(b"\x1b")
            wait_until(lambda: bytes_unread(s.slave) == 0,
                       "the program never read the Escape", pause=lambda: None)
            time.sleep(TYPIST_GAP)
            s.send(b"4\n")  # Alt+4 would take the 4
            s.expect(SCREEN_MENU)
            s.expect(CLEAR + on_screen(HEADING))
            self.press_key(s, b"k")
            self.choose_exit(s)

    def test_a_paste_in_pieces_40_ms_apart_is_one_paste(self):
        # Where pastes are unmarked, a slow link hands one over in pieces:
        # a piece left over would delete node 1.
        with rollnodes() as s:
            s.expect(SCREEN_MENU)
            s.send(b"1\n10\n-1\n")
            s.wait_for_key_wait()
            s.send(b"k")
            s.expect(SCREEN_MENU)
            s.send(b"4\n")
            s.wait_for_key_wait()
            for piece in (b"5\n6\n", b"7", b"\n3\n1\n"):
                s.send(piece)
                time.sleep(TYPIST_GAP)
            s.expect_unmarked_paste_dropped(5)
            s.send(b"k")
            s.expect(SCREEN_MENU)
            s.send(b"4\n")
            s.expect(CLEAR + on_screen(listing(10)))
            self.press_key(s, b"k")
            self.choose_exit(s)

    def test_marked_pastes_as_terminals_send_them(self):
        # (name, the pieces the terminal sends, what the wait says, if
        # anything). A paste is said once, whatever its pieces; an empty one
        # is no key; one whose end never comes is over after its pause.
        empty = (PASTE_START + PASTE_END,)
        cases = [("in two writes 50 ms apart", (PASTE_START + b"0\n0\n", b"0\n" + PASTE_END),
                  paste_dropped(3)),
                 ("a mark split between two reads", (PASTE_START[:3], PASTE_START[3:] + b"0\n0\n"
                                                     + PASTE_END[:2], PASTE_END[2:]),
                  paste_dropped(2)),
                 ("two keys, no line end", (PASTE_START + b"q1" + PASTE_END,),
                  paste_dropped(2, what=b"character")),
                 ("empty", empty, None),
                 ("with no end", (PASTE_START + b"0\n0\n",), paste_dropped(2))]
        for name, pieces, said in cases:
            with self.subTest(name), rollnodes() as s:
                s.expect(SCREEN_MENU)
                s.send(b"4\n")
                s.wait_for_key_wait()
                for piece in pieces:
                    s.send(piece)
                    wait_until(lambda: bytes_unread(s.slave) == 0,
                               "the program never read the piece", pause=lambda: None)
                    time.sleep(0.05)
                if said is not None:
                    s.expect(on_screen(said))
                # Typed ahead at the menu, the "k" would be bad input there.
                self.press_key(s, b"k")
                self.assertEqual(s.output.count(b"pasted at a key wait"), 1 if said else 0)
                self.choose_exit(s)

    def test_terminals_that_answer_the_query_and_one_that_does_not(self):
        # Lines that come with the key: where the terminal marks pastes
        # they are typed ahead (a list of 10 built), elsewhere a paste.
        # (name, the queries answered, whether they are a paste)
        cases = [("marks pastes", ("paste mode", "attributes"), False),
                 ("answers only its attributes", ("attributes",), True),
                 ("answers nothing", (), True)]
        for name, answers, paste in cases:
            with self.subTest(name), rollnodes(answers=answers) as s:
                s.expect(SCREEN_MENU)
                s.send(b"4\n")
                s.wait_for_key_wait()
                s.send(b"k1\n10\n-1\n")
                if paste:
                    s.expect(on_screen(paste_dropped(3)))
                    self.press_key(s, b"k")
                    s.send(b"4\n")
                    s.expect(CLEAR + on_screen(HEADING))
                else:
                    s.expect(on_screen(ROLLNO * 2))
                    s.wait_for_key_wait()
                    s.send(b"k")
                    s.expect(SCREEN_MENU)
                    s.send(b"4\n")
                    s.expect(CLEAR + on_screen(listing(10)))
                self.press_key(s, b"k")
                self.choose_exit(s)
                self.assertNotIn(b"2004;", s.output)
                self.assertNotIn(b"62;22c", s.output)

    def test_pastes_are_marked_again_after_a_stop_no_handler_saw(self):
        with rollnodes(job_control=True) as s:
            s.expect(SCREEN_MENU)
            s.send(b"4\n")
            s.expect(on_screen(HEADING) + PASTE_MARKS_ON)
            s.wait_for_key_wait()
            os.kill(s.program_pid(), signal.SIGSTOP)
            s.expect(STOPPED_MARK)
            s.send(b"fg\n")
            s.expect(PASTE_MARKS_ON)
            self.press_key(s, b"k")
            self.choose_exit(s)

    def test_pastes_are_marked_only_during_a_key_wait(self):
        # Every way out of a key wait asks the terminal to stop marking.
        def killed(sig):
            return lambda s: os.kill(s.pid, sig)
        ways = [("a key", lambda s: s.send(b"k"), SCREEN_MENU),
                ("ctrl-z", lambda s: s.send(b"\x1a"), STOPPED_MARK),
                ("ctrl-c", lambda s: s.send(b"\x03"), None),
                ("SIGTERM", killed(signal.SIGTERM), None)]
        for name, leave, then in ways:
            with self.subTest(name), rollnodes(job_control=True) as s:
                s.expect(SCREEN_MENU)
                self.assertNotIn(PASTE_MARKS_ON, s.output, "asked at the menu")
                s.send(b"4\n")
                s.expect(on_screen(HEADING) + PASTE_MARKS_ON)
                s.wait_for_key_wait()
                leave(s)
                if then is None:
                    s.wait()
                else:
                    s.expect(then)
                shown = s.output[:s.seen] if then is not None else s.output
                self.assertEqual(shown.count(PASTE_MARKS_ON), 1)
                self.assertGreater(shown.rfind(PASTE_MARKS_OFF), shown.rfind(PASTE_MARKS_ON),
                                   "the terminal marks pastes still")

    def test_a_hang_up_after_the_key_ends_the_program(self):
        # With SIGHUP ignored, the terminal closed as the key comes: input
        # that is gone ends the wait and its drop as the end of input does,
        # and the program that goes on ends at its next read or write.
        # seekten may have ended by itself first. (name, program, its first
        # screen, the answers, the key, the statuses it may end with)
        starts = [("rollnodes after the key", "rollnodes", SCREEN_MENU, b"4\n", b"k", {1}),
                  ("rollnodes before the key", "rollnodes", SCREEN_MENU, b"4\n", b"", {1}),
                  ("seekten after the key", "seekten", b"Enter No= ", TEN_AND_ONE, b"k",
                   {0, 1}),
                  ("rollnodes inside a marked paste whose end never comes", "rollnodes",
                   SCREEN_MENU, b"4\n", PASTE_START + b"0\n", {1})]
        for name, program, first, answers, key, statuses in starts:
            with self.subTest(name), Session(command(program), modes=unusual_modes(),
                                             ignored=(signal.SIGHUP,)) as s:
                s.expect(first)
                s.send(answers)
                s.wait_for_key_wait()
                if key:
                    read_before = bytes_read_by(s.pid)
                    os.write(s.master, key)
                    wait_until(lambda: bytes_read_by(s.pid) > read_before,
                               "the program never read the key", pause=lambda: None)
                os.close(s.master)
                s.master = os.open(os.devnull, os.O_RDONLY)
                self.assertIn(os.waitstatus_to_exitcode(s.wait()), statuses)

    def test_a_second_stop_at_the_same_key_wait_is_drawn_after_fg(self):
        # Ctrl-Z again as soon as the drawing after the first fg shows: a
        # stop that lands between the catch-up and the wait must not leave
        # the wait blind to it.
        for _ in range(5):
            with rollnodes(job_control=True) as s:
                s.expect(SCREEN_MENU)
                self.stop_at_the_traverse(s)
                for _ in range(3):
                    s.send(b"fg\n")
                    s.expect(CLEAR + on_screen(HEADING))
                    s.send(b"\x1a")
                    s.expect(STOPPED_MARK)
                s.send(b"fg\n")
                s.expect(CLEAR + on_screen(HEADING))
                self.press_key(s, b"k")
                self.choose_exit(s)


TEN_AND_ONE = b"1 2 3 4 5 6 7 8 9 10\n4\n"


if __name__ == "__main__":
    programs.main()
