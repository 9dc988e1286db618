"""The Windows programs in a console, as a person would use them.

Wine gives a program started in a Unix terminal a console drawn in that
terminal; here the terminal is a tmux pane the test types into (send-keys)
and reads (capture-pane). The program runs under console_probe, which
starts it from an unusual input mode and logs every change of the
console's input mode, so that a test knows when a key wait has begun and
what mode the program left behind.

Wine's quirks: Ctrl-Z in the terminal would stop Wine itself, so the pane
has no suspend character; Wine's console takes the terminal out of line
mode only when a program first reads it, which may be after its prompt is
on the screen, so the first key waits for that; Wine's default Ctrl-C
handler ends a program with status 0, where Windows gives
STATUS_CONTROL_C_EXIT.

With `under_cmd`, the probe runs Command Prompt, which runs the program and
then reads what is left in the console's input, as after a program started
from it by hand.

A program whose standard input is not a console runs without the probe,
under a shell in the pane that writes its exit status to a file: tmux does
not always collect the exit of a program that ends at once.

Every wait is for a state, with a deadline generous enough for a loaded
machine; nothing sleeps and hopes. The one pause is a typist's: a key
pressed TYPIST_GAP after another, which a loaded machine can only lengthen.
"""

import os
import re
import shlex
import shutil
import subprocess
import tempfile
import time
import unittest

import programs

# How Wine starts a program, and the programs that takes.
RUNNER = shlex.split(os.environ.get("PROGRAM_RUNNER", "wine"))
RUNNER_PROGRAMS = [word for word in RUNNER if not word.startswith("-")]
# Wine's console starts a program and draws its screen far more slowly than
# a pseudo-terminal: twice the shared deadline, for a loaded machine.
DEADLINE = 2 * programs.DEADLINE
POLL = 0.02
ENABLE_PROCESSED_INPUT = 0x1
ENABLE_LINE_INPUT = 0x2
ENABLE_ECHO_INPUT = 0x4
ENABLE_INSERT_MODE = 0x20
ENABLE_EXTENDED_FLAGS = 0x80
ENABLE_VIRTUAL_TERMINAL_INPUT = 0x200
KEY_WAIT_OFF = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT
STATUS_CONTROL_C_EXIT = 0xC000013A
MENU_END = "0.EXITn"
HEADING = "Travers"
ACCEPTED_NUMBERS = "please type a whole number from -32768 to 32767"
# ERROR_INVALID_FUNCTION, what reading a folder gives, in German Windows'
# (and Wine's) words.
GERMAN_INVALID_FUNCTION = "Ungültige Funktion"
# How soon after a key a quick typist presses the next one; and a gap
# between two events of one key that is longer than those within a paste.
TYPIST_GAP = 0.04
STRAGGLE_GAP = 0.05
# Blanks enough for several console reads of a few KiB each.
LONG_LINE = 10000
# How long a test looks for a key wait's ending with no key pressed, which
# a wrong program shows within a tenth of a second: a right one never does,
# so the look cannot fail it however loaded the machine.
NO_KEY_LOOK = 1.0
# What the reader's buffer holds (64 KiB), with room to spare.
BEYOND_THE_INPUT_BUFFER = 80 * 1024
# What a key wait keeps of the lines typed ahead of it (half a million
# characters), with room to spare.
BEYOND_WHAT_IS_KEPT = 600 * 1000
CTRL_Z = "\x1a"
# Key events as a keyboard gives them (KEY_EVENT_RECORD): virtual keys and
# control-key states.
VK_CONTROL = 0x11
VK_MENU = 0x12
VK_Q = 0x51
RIGHT_ALT_PRESSED = 0x1
LEFT_CTRL_PRESSED = 0x8
ENHANCED_KEY = 0x100
DOWN, UP = 1, 0
# AltGr and Q on a German keyboard, as Windows gives it: a left Ctrl comes
# with the right Alt, and the character comes with the Q.
ALTGR_Q_AT_SIGN = [
    (DOWN, VK_CONTROL, 0, LEFT_CTRL_PRESSED),
    (DOWN, VK_MENU, 0, ENHANCED_KEY | RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED),
    (DOWN, VK_Q, ord("@"), RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED),
    (UP, VK_Q, ord("@"), RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED),
    (UP, VK_MENU, 0, ENHANCED_KEY | LEFT_CTRL_PRESSED),
    (UP, VK_CONTROL, 0, 0),
]
# U+1F600 is two UTF-16 units, which the console gives as two key presses.
EMOJI_HIGH_HALF = [(DOWN, 0, 0xD83D, 0), (UP, 0, 0xD83D, 0)]
EMOJI_LOW_HALF = [(DOWN, 0, 0xDE00, 0), (UP, 0, 0xDE00, 0)]


def wait_until(check, what, describe=lambda: ""):
    return programs.wait_until(check, what, describe, pause=lambda: time.sleep(POLL),
                               deadline=DEADLINE)


def windows_path(path):
    return "Z:" + os.path.abspath(path)


def wine_settings(locale="C.UTF-8", locale_path=None):
    """The environment Wine runs in: its prefix and server, and a locale
    (LC_ALL, so that nothing inherited overrides it)."""
    settings = {"LANG": locale, "LC_ALL": locale, "WINEDEBUG": "-all"}
    if locale_path is not None:
        settings["LOCPATH"] = locale_path
    for name in ("WINEPREFIX", "WINESERVER", "WINELOADER"):
        if name in os.environ:
            settings[name] = os.environ[name]
    return settings


class ConsolePane:
    """One program under console_probe in a tmux pane of its own server;
    with `input_path`, the program alone, its standard input that file."""

    def __init__(self, program, settings=None, input_path=None, under_cmd=False):
        self.folder = tempfile.mkdtemp(prefix="wine_console_")
        self.socket = os.path.join(self.folder, "tmux")
        self.log = os.path.join(self.folder, "modes")
        self.status_path = os.path.join(self.folder, "status")
        config = os.path.join(self.folder, "tmux.conf")
        with open(config, "w") as f:
            # The pane outlives the program, so what it left can be read.
            f.write("set -g remain-on-exit on\n")
        settings = settings or wine_settings()
        program_path = windows_path(os.environ[program.upper()])
        runner = ["env"] + [f"{k}={v}" for k, v in settings.items()] + RUNNER
        if input_path is None:
            command = ["cmd.exe", "/k", program_path] if under_cmd else [program_path]
            argv = runner + [os.environ["CONSOLE_PROBE"], windows_path(self.log), *command]
            script = "stty susp undef && exec " + shlex.join(argv)
        else:
            status = shlex.quote(self.status_path)
            script = ("stty susp undef && " + shlex.join(runner + [program_path]) +
                      " <" + shlex.quote(input_path) +
                      f"; echo $? >{status}.part && mv {status}.part {status}")
        self.tmux("-f", config, "new-session", "-d", "-x", "80", "-y", "40",
                  "sh", "-c", script)
        self.terminal_ready = False
        if input_path is None:
            (self.start_mode,) = self.wait_for_event("start")

    def tmux(self, *arguments):
        # tmux reads and writes the pane's characters in UTF-8 only in a
        # UTF-8 locale.
        return subprocess.run(["tmux", "-S", self.socket, *arguments],
                              stdin=subprocess.DEVNULL, capture_output=True,
                              check=True, text=True, encoding="utf-8",
                              env=dict(os.environ, LC_ALL="C.UTF-8")).stdout

    def close(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"],
                       stdin=subprocess.DEVNULL, capture_output=True)
        shutil.rmtree(self.folder, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def screen(self):
        return self.tmux("capture-pane", "-p")

    def wait_for_terminal(self):
        """Waits until Wine's console has the pane's terminal out of line
        mode: a key typed before that is taken by the terminal's own line
        editing (Enter becomes a line feed) and never reaches the console as
        typed."""
        if self.terminal_ready:
            return
        terminal = self.tmux("display-message", "-p", "#{pane_tty}").strip()

        def out_of_line_mode():
            modes = subprocess.run(["stty", "-F", terminal, "-a"], stdin=subprocess.DEVNULL,
                                   capture_output=True, text=True).stdout.split()
            return "-icanon" in modes
        wait_until(out_of_line_mode, "Wine's console left the terminal in line mode",
                   lambda: f"the screen had {self.screen()!r}")
        self.terminal_ready = True

    def press(self, *keys):
        """tmux key names: "Enter", "Up", "C-c"."""
        self.wait_for_terminal()
        self.tmux("send-keys", *keys)

    def type(self, text):
        self.wait_for_terminal()
        self.tmux("send-keys", "-l", "--", text)

    def type_line(self, text):
        self.type(text)
        self.press("Enter")

    def paste(self, text):
        """As a terminal pastes: all of `text` at once, each line end a CR."""
        pasted = os.path.join(self.folder, "pasted")
        with open(pasted, "w") as f:
            f.write(text)
        self.tmux("load-buffer", "-b", "pasted", pasted)
        self.wait_for_terminal()
        self.tmux("paste-buffer", "-d", "-b", "pasted")

    def wait_for_exit_status(self):
        """The exit status of a program run without the probe."""
        def ended():
            try:
                with open(self.status_path) as f:
                    return [int(f.read())]
            except FileNotFoundError:
                return None
        (status,) = wait_until(ended, "the program did not end",
                               lambda: f"the screen had {self.screen()!r}")
        return status

    def wait_for_screen(self, check, what):
        return wait_until(lambda: check(self.screen()), what,
                          lambda: f"the screen had {self.screen()!r}")

    def events(self):
        try:
            with open(self.log) as f:
                return [line.split() for line in f if line.endswith("\n")]
        except FileNotFoundError:
            return []

    def wait_for_event(self, name):
        found = wait_until(lambda: [e for e in self.events() if e[0] == name],
                           f"console_probe logged no {name!r}",
                           lambda: f"it logged {self.events()!r}")
        return [int(word, 0) for word in found[-1][1:]]

    def modes(self):
        """The console's input modes so far, in their order."""
        return [int(e[-1], 0) for e in self.events() if e[0] in ("start", "mode", "set", "end")]

    def mode(self):
        return self.modes()[-1]

    def wait_for_mode(self, check, what):
        return wait_until(lambda: self.modes() and check(self.mode()) and self.mode(),
                          what, lambda: f"console_probe logged {self.events()!r}")

    def wait_for_key_wait(self):
        return self.wait_for_mode(lambda m: not m & ENABLE_LINE_INPUT,
                                  "no key wait began")

    def mode_now(self):
        """The console's input mode as it is now: the probe's log may miss a
        key wait that begins as soon as the one before it has ended."""
        answers = len([e for e in self.events() if e[0] == "now"])
        request = self.log + ".ask"
        open(request, "w").close()
        wait_until(lambda: len([e for e in self.events() if e[0] == "now"]) > answers,
                   "console_probe did not tell the mode")
        return int([e for e in self.events() if e[0] == "now"][-1][1], 0)

    def wait_for_key_wait_showing(self, check, what):
        """Waits for a screen that `check` accepts with a key wait on: when
        that screen is drawn after the last key wait ended, a key typed now
        is pressed during the wait that follows it."""
        wait_until(lambda: check(self.screen()) and not self.mode_now() & ENABLE_LINE_INPUT,
                   what, lambda: f"the screen had {self.screen()!r}; "
                                 f"console_probe logged {self.events()!r}")

    def assert_key_wait_stays_on(self, check):
        """Looks for NO_KEY_LOOK seconds at a key wait with no key pressed:
        the screen stays one that `check` accepts, the wait stays on."""
        end = time.monotonic() + NO_KEY_LOOK
        while time.monotonic() < end:
            screen = self.screen()
            if not check(screen) or self.mode_now() & ENABLE_LINE_INPUT:
                raise AssertionError(f"the key wait ended with no key pressed; the screen had "
                                     f"{screen!r}; console_probe logged {self.events()!r}")
            time.sleep(POLL)

    def type_ahead(self, text):
        """Puts the key presses of all of `text` into the console's input
        in one step, as keys typed ahead of the program: no read of the
        program's can fall between two of them. A line end is Enter."""
        typed = len([e for e in self.events() if e[0] == "typed"])
        request = self.log + ".type"
        with open(request + ".part", "w", encoding="utf-8") as f:
            f.write(text)
        os.rename(request + ".part", request)
        wait_until(lambda: len([e for e in self.events() if e[0] == "typed"]) > typed,
                   "console_probe typed nothing")

    def press_events(self, events):
        """Puts key events, each (DOWN or UP, virtual key, character,
        control-key state), into the console's input in one step."""
        typed = len([e for e in self.events() if e[0] == "typed"])
        request = self.log + ".keys"
        with open(request + ".part", "w") as f:
            f.writelines(" ".join(f"{part:x}" for part in event) + "\n" for event in events)
        os.rename(request + ".part", request)
        wait_until(lambda: len([e for e in self.events() if e[0] == "typed"]) > typed,
                   "console_probe typed nothing")

    def wait_for_line_mode(self):
        return self.wait_for_mode(lambda m: m & ENABLE_LINE_INPUT,
                                  "the key wait did not end")

    def set_mode(self, mode):
        """Changes the console's input mode from outside the program."""
        request = self.log + ".set"
        with open(request + ".part", "w") as f:
            f.write(f"{mode:x}")
        os.rename(request + ".part", request)
        wait_until(lambda: not os.path.exists(request), "console_probe set no mode")

    def wait_for_end(self):
        """The program's exit status and the input mode it left."""
        status, mode = self.wait_for_event("end")
        return status, mode


def menu_alone(screen):
    return MENU_END in screen and HEADING not in screen and "Enter" not in screen


def seekten_to_its_key_wait(pane, numbers, sought):
    """Answers seekten with ten numbers whose seventh is `sought`, and
    waits for its report's key wait."""
    pane.wait_for_screen(lambda s: "Enter No=" in s, "no prompt")
    pane.type_line(numbers)
    pane.type_line(sought)
    pane.wait_for_screen(lambda s: "Location is= 7" in s, "no report")
    pane.wait_for_key_wait()


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
@unittest.skipUnless(all(map(shutil.which, RUNNER_PROGRAMS)),
                     f"{' or '.join(RUNNER_PROGRAMS)} is not installed")
class WindowsConsole(unittest.TestCase):
    def assertKeyWaitMode(self, key_mode, found):
        self.assertTrue(key_mode & ENABLE_PROCESSED_INPUT, "Ctrl-C must still work")
        self.assertEqual(key_mode, found & ~KEY_WAIT_OFF,
                         "line input, echo and virtual-terminal input go off, "
                         "the rest (processed input above all) stays")

    def assertEndedWith(self, pane, status, mode):
        self.assertEqual(pane.wait_for_end(), (status, mode))

    def key_then_menu(self, pane, key, what):
        """Types `key` at a key wait and waits for the menu on a cleared
        screen, back in line mode."""
        pane.type(key)
        pane.wait_for_screen(menu_alone, what)
        pane.wait_for_line_mode()

    def traverse_shows_then_exit(self, pane, shown, what):
        """Chooses 4, waits for `shown` in the list, leaves it with a key and
        chooses 0: the program must end with status 0 and the mode it found."""
        pane.type_line("4")
        pane.wait_for_screen(lambda s: shown in s, what)
        pane.wait_for_key_wait()
        self.key_then_menu(pane, "k", "no menu after the list")
        pane.type_line("0")
        self.assertEndedWith(pane, 0, pane.start_mode)

    def traverse_and_press(self, pane, *keys, literal=None):
        """Chooses 4 at the menu, presses a key at the traverse's key wait and
        waits for the menu on a cleared screen."""
        pane.type_line("4")
        pane.wait_for_screen(lambda s: HEADING in s, "no traverse")
        pane.wait_for_key_wait()
        if literal is not None:
            pane.type(literal)
        else:
            pane.press(*keys)
        pane.wait_for_screen(menu_alone, "no menu on a cleared screen after the key")
        pane.wait_for_line_mode()

    def test_results_stay_until_a_key_and_each_screen_is_cleared(self):
        with ConsolePane("rollnodes") as pane:
            pane.wait_for_screen(lambda s: s.startswith("\n\n\n1.INSERT NODE") and
                                 s.rstrip().endswith("="), "no menu at the top")
            pane.type_line("1")
            pane.wait_for_screen(lambda s: "Enter Rollno=" in s, "no roll number prompt")
            pane.type_line("5")
            pane.type_line("-7")
            pane.type_line("-1")
            self.assertKeyWaitMode(pane.wait_for_key_wait(), pane.start_mode)
            self.assertIn("Enter Rollno= -1", pane.screen(), "the list stays until a key")
            self.key_then_menu(pane, "x", "no menu on a cleared screen after the key")
            self.traverse_shows_then_exit(pane, "Travers\n\n\n5\n\n-7", "no list of 5, -7")

    def test_the_key_is_not_echoed(self):
        with ConsolePane("seekten") as pane:
            seekten_to_its_key_wait(pane, "10 20 30 40 50 60 70 80 90 100", "70")
            pane.type("x")
            self.assertEndedWith(pane, 0, pane.start_mode)
            report = [line for line in pane.screen().splitlines()
                      if line.startswith("Location")]
            self.assertEqual(report, ["Location is= 7"])

    def test_one_press_is_one_key_and_a_key_typed_soon_after_it_is_read_by_the_next_prompt(self):
        def emoji_in_straggling_halves(pane):
            pane.press_events(EMOJI_HIGH_HALF)
            time.sleep(STRAGGLE_GAP)
            pane.press_events(EMOJI_LOW_HALF)
        presses = [
            ("a letter", lambda pane: pane.type("x")),
            ("Shift and a letter", lambda pane: pane.press("X")),
            ("Esc", lambda pane: pane.press("Escape")),
            ("an arrow", lambda pane: pane.press("Up")),
            ("a function key", lambda pane: pane.press("F5")),
            ("Alt and a letter", lambda pane: pane.press("M-x")),
            ("AltGr and a letter", lambda pane: pane.press_events(ALTGR_Q_AT_SIGN)),
            ("a character outside the BMP", lambda pane: pane.type("\U0001F600")),
            ("the same in halves that straggle", emoji_in_straggling_halves),
            ("a heart with its variation selector", lambda pane: pane.type("\u2764\ufe0f")),
            ("a flag", lambda pane: pane.type("\U0001f1e9\U0001f1ea")),
        ]
        for name, press in presses:
            with self.subTest(name), ConsolePane("rollnodes") as pane:
                pane.wait_for_screen(lambda s: MENU_END in s, "no menu")
                pane.type_line("4")
                pane.wait_for_screen(lambda s: HEADING in s, "no traverse")
                pane.wait_for_key_wait()
                press(pane)
                time.sleep(TYPIST_GAP)
                # 2 asks for a position, which no other screen does. A part
                # of the press left over would join the 2, or end a wait
                # that went on.
                pane.type_line("2")
                pane.wait_for_screen(lambda s: "Enter Position=" in s,
                                     "the choice typed after the key was lost")

    def test_a_command_typed_soon_after_the_last_key_reaches_command_prompt(self):
        with ConsolePane("seekten", under_cmd=True) as pane:
            seekten_to_its_key_wait(pane, "1 2 3 4 5 6 7 8 9 10", "7")
            pane.type("x")
            time.sleep(TYPIST_GAP)
            pane.type_line("echo reached Command Prompt")
            pane.wait_for_screen(lambda s: re.search(r"^reached Command Prompt$", s, re.M),
                                 "the command typed after the key was lost")
            pane.type_line("exit")
            self.assertEndedWith(pane, 0, pane.start_mode)

    def test_mode_changed_between_key_waits_is_the_one_put_back(self):
        with ConsolePane("rollnodes") as pane:
            pane.wait_for_screen(lambda s: MENU_END in s, "no menu")
            self.traverse_and_press(pane, literal="x")
            changed = pane.start_mode | ENABLE_INSERT_MODE | ENABLE_EXTENDED_FLAGS
            self.assertNotEqual(changed, pane.start_mode)
            pane.set_mode(changed)
            pane.type_line("4")
            pane.wait_for_screen(lambda s: HEADING in s, "no traverse")
            self.assertKeyWaitMode(pane.wait_for_key_wait(), changed)
            self.key_then_menu(pane, "x", "no menu after the key")
            pane.type_line("0")
            self.assertEndedWith(pane, 0, changed)

    def test_ctrl_c_during_a_key_wait_puts_the_mode_back(self):
        with ConsolePane("rollnodes") as pane:
            pane.wait_for_screen(lambda s: MENU_END in s, "no menu")
            pane.type_line("4")
            pane.wait_for_key_wait()
            pane.press("C-c")
            status, mode = pane.wait_for_end()
            self.assertIn(status, (0, STATUS_CONTROL_C_EXIT))
            self.assertEqual(mode, pane.start_mode)

    def test_ctrl_z_then_enter_ends_the_list_being_built_and_the_program_goes_on(self):
        with ConsolePane("rollnodes") as pane:
            pane.wait_for_screen(lambda s: MENU_END in s, "no menu")
            pane.type_line("1")
            pane.wait_for_screen(lambda s: "Enter Rollno=" in s, "no roll number prompt")
            pane.type_line("9")
            pane.wait_for_screen(lambda s: s.count("Enter Rollno=") == 2, "no second prompt")
            pane.press("C-z", "Enter")
            pane.wait_for_key_wait()
            self.key_then_menu(pane, "k", "no menu after the list was built")
            self.traverse_shows_then_exit(pane, "Travers\n\n\n9", "the list was lost")

    def test_ctrl_z_then_enter_at_the_menu_ends_the_program(self):
        with ConsolePane("rollnodes") as pane:
            pane.wait_for_screen(lambda s: MENU_END in s, "no menu")
            pane.press("C-z", "Enter")
            self.assertEndedWith(pane, 0, pane.start_mode)

    def test_ctrl_z_then_enter_typed_ahead_does_not_skip_the_key_wait(self):
        with ConsolePane("rollnodes") as pane:
            pane.wait_for_screen(lambda s: MENU_END in s, "no menu")
            # In the console before the traverse's key wait begins.
            pane.paste("4\n\x1a\n")
            pane.wait_for_screen(lambda s: HEADING in s, "no traverse")
            pane.wait_for_key_wait()
            pane.type("k")
            self.assertEndedWith(pane, 0, pane.start_mode)

    def test_a_number_at_a_console_is_ascii_digits_as_in_a_pipe(self):
        # The console's code page has no such characters and would give
        # their nearest match, "12" and "-5".
        lookalikes = [("full-width digits", "１２", "12"),
                      ("the Unicode minus", "−５", "-5")]
        for name, typed, ascii_form in lookalikes:
            with self.subTest(name), ConsolePane("seekten") as pane:
                pane.wait_for_screen(lambda s: "Enter No=" in s, "no prompt")
                pane.type_line(typed)
                pane.wait_for_screen(lambda s: ACCEPTED_NUMBERS in s,
                                     f"{name} were taken as a number")
                pane.type_line(f"{ascii_form} 2 3 4 5 6 7 8 9 10")
                pane.type_line(ascii_form)
                pane.wait_for_screen(lambda s: "Location" in s, "no report")
                self.assertIn("Location is= 1", pane.screen())
                pane.wait_for_key_wait()
                pane.type("x")
                self.assertEndedWith(pane, 0, pane.start_mode)

    def test_lines_typed_ahead_of_a_key_wait_are_kept(self):
        with ConsolePane("rollnodes") as pane:
            pane.wait_for_screen(lambda s: MENU_END in s, "no menu")
            # All in the console before the list's key wait begins.
            pane.paste("1\n-1\n4\n")
            pane.wait_for_key_wait()
            pane.type("k")
            # The 4 is read at once: the traverse's wait may begin before
            # the log shows the list's wait ended.
            pane.wait_for_key_wait_showing(lambda s: HEADING in s, "the 4 typed ahead was lost")
            self.key_then_menu(pane, "k", "no menu after the list")
            pane.type_line("0")
            self.assertEndedWith(pane, 0, pane.start_mode)

    def test_a_line_longer_than_a_console_read_is_read_whole(self):
        with ConsolePane("rollnodes") as pane:
            pane.wait_for_screen(lambda s: MENU_END in s, "no menu")
            pane.type_line("1")
            pane.wait_for_screen(lambda s: "Enter Rollno=" in s, "no roll number prompt")
            pane.paste(" " * LONG_LINE + "5 6\n-1\n")
            pane.wait_for_key_wait()
            self.key_then_menu(pane, "k", "no menu after the list was built")
            self.traverse_shows_then_exit(pane, "Travers\n\n\n5\n\n6\n", "the long line was cut")

    def test_a_paste_at_a_key_wait_is_dropped_whole_said_and_the_wait_goes_on(self):
        # A pasted line left over would choose 1 at the menu, and the rest
        # would be roll numbers that never end the list.
        pastes = [
            ("100 lines", "1\n" * 100, "100 lines were dropped; press a key to go on"),
            ("10,000 lines", "1\n" * 10000, "10000 lines were dropped; press a key to go on"),
            ("three lines, the last without its end", "1\n1\n1",
             "3 lines were dropped; press a key to go on"),
        ]
        for name, text, said in pastes:
            with self.subTest(name), ConsolePane("rollnodes") as pane:
                pane.wait_for_screen(lambda s: MENU_END in s, "no menu")
                pane.type_line("4")
                pane.wait_for_screen(lambda s: HEADING in s, "no traverse")
                pane.wait_for_key_wait()
                pane.paste(text)
                line = "rollnodes: pasted at a key wait; " + said
                pane.wait_for_key_wait_showing(
                    lambda s: re.search("^" + re.escape(line) + "$", s, re.M),
                    "the paste was not said")
                pane.assert_key_wait_stays_on(lambda s: s.count("pasted at a key wait") == 1)
                self.key_then_menu(pane, "k", "no menu after the key")
                self.traverse_shows_then_exit(pane, "Travers\n\n\n\n", "the list is not empty")

    def test_a_line_partly_typed_when_a_key_wait_begins_is_dropped_and_the_wait_goes_on(self):
        with ConsolePane("rollnodes") as pane:
            pane.wait_for_screen(lambda s: MENU_END in s, "no menu")
            # The 12 has no Enter yet when the traverse's key wait begins.
            pane.type_ahead("4\n12")
            pane.wait_for_key_wait_showing(lambda s: HEADING in s, "no traverse")
            pane.assert_key_wait_stays_on(lambda s: HEADING in s)
            self.key_then_menu(pane, "k", "no menu after the key")
            # What was left of the 12 would join the 4 and bring the menu back.
            self.traverse_shows_then_exit(pane, HEADING, "the 12 was not dropped")

    def test_lines_typed_ahead_around_a_ctrl_z_are_kept_for_the_reads_after_the_key(self):
        with ConsolePane("rollnodes") as pane:
            pane.wait_for_screen(lambda s: MENU_END in s, "no menu")
            # Behind the key wait after an empty list is built: 2 asks for
            # a position, the Ctrl-Z ends that answer and brings the menu
            # back, and the 4 chooses the traverse.
            pane.type_ahead(f"1\n-1\n2\n{CTRL_Z}\n4\n")
            pane.wait_for_key_wait_showing(lambda s: "Enter Rollno= -1" in s,
                                           "no key wait after the list")
            pane.type("k")
            pane.wait_for_key_wait_showing(lambda s: HEADING in s,
                                           "the lines behind the Ctrl-Z were lost")
            self.assertNotIn("Enter", pane.screen())
            self.key_then_menu(pane, "k", "no menu after the second traverse")
            pane.type_line("0")
            self.assertEndedWith(pane, 0, pane.start_mode)

    def test_lines_typed_ahead_beyond_the_input_buffer_are_kept_and_shown_as_read(self):
        blank_line = " " * LONG_LINE + "\n"
        blank_lines = blank_line * (BEYOND_THE_INPUT_BUFFER // len(blank_line) + 1)
        with ConsolePane("rollnodes") as pane:
            pane.wait_for_screen(lambda s: MENU_END in s, "no menu")
            # Behind the traverse's key wait, more than the reader's buffer
            # holds: the blank lines, then the list 555, then a traverse.
            pane.type_ahead("4\n" + blank_lines + "1\n555\n-1\n4\n")
            pane.wait_for_key_wait_showing(lambda s: HEADING in s, "no traverse")
            self.assertNotIn("555", pane.screen(), "lines typed ahead are shown as they are read")
            pane.type("k")
            # Each echoed behind its prompt.
            pane.wait_for_key_wait_showing(
                lambda s: "Enter Rollno= 555\nEnter Rollno= -1" in s,
                "the list was not built of the lines typed ahead")
            pane.type("k")
            pane.wait_for_key_wait_showing(lambda s: "Travers\n\n\n555\n" in s,
                                           "no traverse of the list")
            self.key_then_menu(pane, "k", "no menu after the traverse")
            pane.type_line("0")
            self.assertEndedWith(pane, 0, pane.start_mode)

    def test_lines_typed_ahead_beyond_what_is_kept_are_refused_with_a_message(self):
        blank_line = " " * LONG_LINE + "\n"
        blank_lines = blank_line * (BEYOND_WHAT_IS_KEPT // len(blank_line) + 1)
        with ConsolePane("rollnodes") as pane:
            pane.wait_for_screen(lambda s: MENU_END in s, "no menu")
            pane.type_ahead("4\n" + blank_lines + "1\n555\n-1\n")
            pane.wait_for_key_wait_showing(lambda s: HEADING in s, "no traverse")
            refused = re.findall(r"^rollnodes: too much typed ahead; the last (\d+) lines were "
                                 r"dropped$", pane.screen(), re.MULTILINE)
            self.assertEqual(len(refused), 1, pane.screen())
            self.assertGreater(int(refused[0]), 3, "the lines that build the list are among them")
            pane.type("k")
            pane.wait_for_line_mode()
            # Read after the blank lines that were kept, which fill the
            # screen as they are echoed.
            pane.type_line("4")
            pane.wait_for_key_wait_showing(lambda s: HEADING in s, "no traverse")
            self.assertNotIn("555", pane.screen(), "a line that was dropped was read")
            self.key_then_menu(pane, "k", "no menu after the traverse")
            pane.type_line("0")
            self.assertEndedWith(pane, 0, pane.start_mode)


def german_locale(folder):
    """Compiles a German UTF-8 locale into `folder`, for LOCPATH; None when
    this machine lacks localedef or the locale's sources."""
    if not shutil.which("localedef"):
        return None
    subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8",
                    os.path.join(folder, "de_DE.UTF-8")],
                   stdin=subprocess.DEVNULL, capture_output=True)
    return folder if os.path.isdir(os.path.join(folder, "de_DE.UTF-8")) else None


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
@unittest.skipUnless(all(map(shutil.which, RUNNER_PROGRAMS)),
                     f"{' or '.join(RUNNER_PROGRAMS)} is not installed")
class GermanSystemTexts(unittest.TestCase):
    """The system's text for a failure, in a language beyond ASCII: reading
    a folder as standard input fails with ERROR_INVALID_FUNCTION."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="wine_locale_")
        cls.settings = None
        if german_locale(cls.folder):
            cls.settings = wine_settings("de_DE.UTF-8", cls.folder)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        if self.settings is None:
            self.skipTest("no German locale: localedef or the de_DE sources "
                          "(Debian's locales package) are missing")

    def test_reads_correctly_at_the_console(self):
        with ConsolePane("rollnodes", self.settings, input_path=self.folder) as pane:
            self.assertEqual(pane.wait_for_exit_status(), 1)
            said = [line for line in pane.screen().splitlines() if "cannot read" in line]
            self.assertEqual(len(said), 1, pane.screen())
            self.assertTrue(said[0].endswith(
                "rollnodes: cannot read standard input: " + GERMAN_INVALID_FUNCTION),
                said[0])

    def test_is_utf8_in_a_pipe(self):
        folder = os.open(self.folder, os.O_RDONLY)
        try:
            ran = subprocess.run(RUNNER + [os.environ["ROLLNODES"]], stdin=folder,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                 env=dict(os.environ, **self.settings), timeout=DEADLINE)
        finally:
            os.close(folder)
        self.assertEqual(ran.returncode, 1)
        self.assertEqual(ran.stderr.decode("utf-8", "backslashreplace"),
                         "rollnodes: cannot read standard input: " +
                         GERMAN_INVALID_FUNCTION + "\n")


if __name__ == "__main__":
    programs.main()
