"""The programs under a real interactive shell with job control, typed at as
a person does: Ctrl-Z, bg, fg, kill %1, jobs.

A program that a test starts as a session leader is in an orphaned process
group, where the terminal's stop signals are discarded; only a shell that
gives the program a process group of its own and the terminal's foreground
lets it really stop, stop again in the background, and come back. Each case
runs under bash with its line editor, whose modes differ from the ones it
runs commands with, and under dash, which has none; some rounds each, since
the shell and the program race for the terminal after every command.
"""

import os
import shutil
import signal
import time
import unittest

import programs
from programs import (CLEAR, HEADING, MENU, PASTE_MARKS_ON, POSITION, ROLLNO, SEEKTEN_START,
                      TYPIST_GAP, Timeout, command, environment, listing, timed_rounds)
from pty_session import Session, on_screen

PROMPT = b"<shell> "
SHELLS = {"bash": ["bash", "--norc", "--noprofile", "-i"],
          "dash": ["dash", "-i", "-m"]}
# dash's kill, unlike bash's, sends no SIGCONT to a stopped job, so that
# nothing ends until it goes on: the SIGCONT is typed.
KILL = {"bash": b"kill %1", "dash": b"kill %1; kill -CONT %1"}
ROUNDS = 10
SCREEN_MENU = CLEAR + on_screen(MENU)


# A list whose traverse is far more than the terminal's buffers hold, and
# how it ends on the screen.
LONG_LIST = b"".join(b"-32768 " * 100 + b"\n" for _ in range(200)) + b"12345 -1\n"
LONG_LIST_END = b"\n-32768\n\n12345\n"
# A command typed at the shell, its Enter not yet pressed.
TYPED_AT_THE_SHELL = b"echo $((6 * 7))"


class Shell:
    """An interactive shell in a pseudo-terminal of its own."""

    def __init__(self, name):
        self.name = name
        env = environment(PS1=PROMPT.decode(), INPUTRC="/dev/null",
                          ROLLNODES=command("rollnodes")[-1],
                          SEEKTEN=command("seekten")[-1])
        self.session = Session(SHELLS[name], env=env)
        self.session.expect(PROMPT)

    def close(self):
        self.session.close()

    def type(self, line):
        self.session.send(line)

    def run(self, line):
        """Types a command line and waits for the next prompt."""
        self.session.send(line + b"\n")
        return self.session.expect(PROMPT)

    def start_rollnodes(self):
        self.session.send(b'"$ROLLNODES"\n')
        self.session.expect(SCREEN_MENU)
        return self.program_pid()

    def program_pid(self):
        return self.session.first_child()

    def wait_until_listed_as_stopped(self, pid):
        """Waits until the program has stopped and the shell lists it so.
        A shell hears of a job's changes by SIGCHLD, which under load it
        takes in late: until then it lists the job as it last heard of it."""
        self.wait_for_state(pid, {"T"})
        try:
            self.session.wait_until(lambda: b"Stopped" in self.run(b"jobs"),
                                    "the shell never listed the job as stopped")
        except Timeout as timeout:
            # Whose fault it is: a program stopped all along, or one that
            # went on (where it waits) after the state seen above.
            raise Timeout(f"{timeout}; the program's state now: {_state_of(pid)}, "
                          f"waiting in {_wait_channel(pid)}") from None

    def wait_for_state(self, pid, states):
        """Waits until the program's state (as /proc shows it) is one of
        `states`; "gone" once it has ended and been reaped."""
        return self.session.wait_until(
            lambda: (state := _state_of(pid)) in states and state,
            f"the program's state never became one of {sorted(states)}")


def _wait_channel(pid):
    try:
        with open(f"/proc/{pid}/wchan") as wchan:
            return wchan.read() or "nothing"
    except OSError:
        return "nothing known"


def _state_of(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, ProcessLookupError):
        return "gone"


class UnderAShell(unittest.TestCase):
    def in_each_shell(self, case, shells=tuple(SHELLS)):
        """Runs case(shell) in a fresh shell of each kind, ROUNDS times; a
        shell that is not installed skips its rounds."""
        for name in shells:
            with self.subTest(shell=name):
                if shutil.which(SHELLS[name][0]) is None:
                    self.skipTest(f"{name} is not installed")
                for _ in range(ROUNDS):
                    shell = Shell(name)
                    try:
                        case(shell)
                    finally:
                        shell.close()

    def stop_during_a_traverse(self, shell, by_ctrl_z=True):
        """Starts rollnodes, lists 5 and -7 and stops it at the key wait,
        by Ctrl-Z or by SIGSTOP from elsewhere; returns the program's pid
        and the modes it runs with."""
        pid = shell.start_rollnodes()
        found = shell.session.modes()
        shell.type(b"1\n5\n-7\n-1\n")
        shell.session.wait_for_key_wait()
        shell.type(b"k")
        shell.session.expect(SCREEN_MENU)
        shell.session.wait_for_line_mode()
        shell.type(b"4\n")
        shell.session.expect(on_screen(listing(5, -7)))
        shell.session.wait_for_key_wait()
        if by_ctrl_z:
            shell.type(b"\x1a")
        else:
            os.kill(pid, signal.SIGSTOP)
        shell.session.expect(PROMPT)
        # bash's line editor has modes of its own; after SIGSTOP, which
        # cannot be caught, dash reads with the key-wait modes.
        if shell.name == "dash" and by_ctrl_z:
            self.assertEqual(shell.session.modes(), found, "the modes while stopped")
        return pid, found

    def finish(self, shell, found):
        """Presses a key at the traverse's wait, inserts at the menu (the
        dialogue must show its echo) and leaves with 0."""
        shell.session.wait_for_key_wait()
        shell.type(b"k")
        shell.session.expect(SCREEN_MENU)
        self.assertEqual(shell.session.modes(), found,
                         "the modes the program ran with are back")
        shell.type(b"2\n")
        shell.session.expect(b"2\r\n" + CLEAR + on_screen(POSITION))
        shell.type(b"1\n")
        shell.session.expect(b"1\r\n" + ROLLNO)
        shell.type(b"9\n")
        shell.session.wait_for_key_wait()
        shell.type(b"k")
        shell.session.expect(SCREEN_MENU)
        shell.type(b"0\n")
        shell.session.expect(PROMPT)

    def test_bg_and_fg_during_a_key_wait_give_back_the_modes_it_ran_with(self):
        def case(shell):
            pid, found = self.stop_during_a_traverse(shell)
            shell.type(b"bg\n")
            shell.session.expect(PROMPT)
            # In the background the wait must leave the terminal alone until
            # the read stops it.
            shell.wait_until_listed_as_stopped(pid)
            shell.type(b"fg\n")
            self.finish(shell, found)
        self.in_each_shell(case)

    def test_sigstop_and_sigcont_from_elsewhere_then_fg(self):
        def case(shell):
            pid, found = self.stop_during_a_traverse(shell, by_ctrl_z=False)
            shells = shell.session.modes()  # bash's line editor's, or dash's
            os.kill(pid, signal.SIGCONT)  # in the background now
            shell.wait_for_state(pid, {"T"})  # stopped again, at its read
            self.assertEqual(shell.session.modes(), shells,
                             "the modes the shell reads commands with")
            shell.wait_until_listed_as_stopped(pid)
            shell.type(b"fg\n")
            shell.session.expect(CLEAR + on_screen(listing(5, -7)))
            self.finish(shell, found)
        self.in_each_shell(case)

    def test_fg_after_a_sigstop_draws_the_screen_again_and_asks_for_paste_marks(self):
        # The stop is seen by the modes bash's line editor set meanwhile;
        # dash leaves the modes as they were, and such a stop goes unseen.
        # bash turned the paste marks off while it read the fg.
        def case(shell):
            _, found = self.stop_during_a_traverse(shell, by_ctrl_z=False)
            shell.type(b"fg\n")
            shell.session.expect(CLEAR + on_screen(listing(5, -7)))
            shell.session.expect(PASTE_MARKS_ON)
            self.finish(shell, found)
        self.in_each_shell(case, shells=("bash",))

    def stop_a_long_traverse(self, shell):
        """Starts rollnodes, builds a list too long for the terminal's
        buffers, and stops its traverse by Ctrl-Z while it prints (it blocks
        on the full terminal while this reads no more); returns the
        program's process id and the shell's modes."""
        pid = shell.start_rollnodes()
        found = shell.session.modes()
        shell.type(b"1\n" + LONG_LIST)
        shell.session.wait_for_key_wait()
        shell.type(b"k")
        shell.session.expect(SCREEN_MENU)
        shell.session.wait_for_line_mode()
        shell.type(b"4\n")
        shell.session.expect(CLEAR + on_screen(HEADING))
        shell.type(b"\x1a")
        before_the_stop = shell.session.expect(PROMPT)
        self.assertNotIn(on_screen(LONG_LIST_END), before_the_stop,
                         "the traverse ended before Ctrl-Z: make it longer")
        return pid, found

    def test_a_long_traverse_put_in_the_background_writes_nothing_until_fg(self):
        # Ctrl-Z while a traverse too long for the terminal's buffers
        # prints, then bg: the program stops again before it writes more, as
        # under stty tostop, and leaves the command being typed at the shell
        # alone; fg prints the rest. Only dash: it reads commands with the
        # terminal's modes as they are, and bash's line editor takes each
        # key as it comes.
        def case(shell):
            pid, found = self.stop_a_long_traverse(shell)
            stopped_at = len(shell.session.output)
            shell.type(b"bg\n" + TYPED_AT_THE_SHELL)
            shell.wait_for_state(pid, {"T"})
            self.assertEqual(shell.session.modes(), found, "the shell's modes")
            shell.type(b"\n")
            shell.session.expect(b"42\r\n")  # the command typed at the shell
            shell.wait_until_listed_as_stopped(pid)
            self.assertNotIn(b"-32768", shell.session.output[stopped_at:],
                             "written from the background")
            shell.type(b"fg\n")
            shell.session.expect(on_screen(LONG_LIST_END))
            self.finish(shell, found)
        self.in_each_shell(case, shells=("dash",))

    def test_with_sigttou_ignored_bg_writes_on_and_a_key_wait_there_leaves_the_modes(self):
        # trap '' TTOU: the program is continued into the background and,
        # as the user asked, goes on writing its traverse there; the key
        # wait after it begins in the background, where the modes are the
        # shell's: it leaves them alone, and its read stops it. Only dash,
        # which reads commands with the terminal's modes as they are.
        def case(shell):
            shell.run(b"trap '' TTOU")
            pid, found = self.stop_a_long_traverse(shell)
            shell.type(b"bg\n")
            shell.session.expect(on_screen(LONG_LIST_END))  # written from the background
            shell.wait_for_state(pid, {"T"})  # at the key wait's read
            self.assertEqual(shell.session.modes(), found, "the shell's modes")
            shell.type(TYPED_AT_THE_SHELL + b"\n")
            shell.session.expect(b"42\r\n")
            shell.wait_until_listed_as_stopped(pid)
            shell.type(b"fg\n")
            self.finish(shell, found)
        self.in_each_shell(case, shells=("dash",))

    def test_fg_draws_the_screen_again(self):
        def case(shell):
            _, found = self.stop_during_a_traverse(shell)
            shell.type(b"fg\n")
            shell.session.expect(CLEAR + on_screen(listing(5, -7)))
            shell.session.wait_for_key_wait()
            shell.type(b"k")
            shell.session.expect(SCREEN_MENU)
            # At a prompt too, where the terminal edits the line.
            shell.type(b"2\n")
            shell.session.expect(on_screen(POSITION))
            shell.type(b"\x1a")
            shell.session.expect(PROMPT)
            shell.type(b"fg\n")
            shell.session.expect(CLEAR + on_screen(POSITION))
            shell.type(b"1\n")
            shell.session.expect(ROLLNO)
            shell.type(b"3\n")
            shell.session.wait_for_key_wait()
            self.assertEqual(shell.session.output.count(on_screen(HEADING)), 2,
                             "one traverse, drawn once again")
            shell.type(b"k")
            shell.session.expect(SCREEN_MENU)
            self.assertEqual(shell.session.modes(), found)
            shell.type(b"0\n")
            shell.session.expect(PROMPT)
        self.in_each_shell(case)

    def test_fg_after_a_start_in_the_background_draws_the_prompt(self):
        # Started with &, the program stops before its first clear, as
        # under stty tostop: the shell's lines stay as they are, and fg
        # draws the program's first screen, once: that stop drew nothing
        # to draw again. (program, its first screen, the answers that end
        # it, and whether a key wait comes last)
        starts = [(b"$SEEKTEN", SEEKTEN_START, b"1 2 3 4 5 6 7 4 9 10\n4\n", True),
                  (b"$ROLLNODES", MENU, b"0\n", False)]

        def case(shell):
            for program, screen, answers, key_wait_last in starts:
                started = len(shell.session.output)
                shell.run(b'"%s" &' % program)
                pid = shell.program_pid()
                shell.wait_until_listed_as_stopped(pid)
                before_fg = shell.session.output[started:]
                self.assertNotIn(CLEAR, before_fg, "cleared from the background")
                self.assertNotIn(screen[-10:], before_fg, "written from the background")
                shell.session.seen = fg_at = len(shell.session.output)
                shell.type(b"fg\n")
                shell.session.expect(CLEAR + on_screen(screen))
                shell.type(answers)
                if key_wait_last:
                    shell.session.wait_for_key_wait()
                    shell.type(b"k")
                shell.session.expect(PROMPT)
                self.assertEqual(shell.session.output[fg_at:].count(CLEAR), 1,
                                 "the screen drawn again")
                self.assertIn(b"status 0", shell.run(b"echo status $?"))
                shell.wait_for_state(pid, {"gone"})
        self.in_each_shell(case)

    def test_kill_ends_a_job_stopped_during_a_key_wait_at_once(self):
        def case(shell):
            pid, found = self.stop_during_a_traverse(shell)
            shell.type(KILL[shell.name] + b"\n")
            shell.session.expect(PROMPT)
            # Ended, whatever the shell's list of jobs says meanwhile: under
            # load bash can take the news of the end late.
            shell.wait_for_state(pid, {"Z", "gone"})
            shell.run(b"jobs")
            if shell.name == "dash":
                self.assertEqual(shell.session.modes(), found)
        self.in_each_shell(case)

    def test_an_end_in_the_background_leaves_the_shell_its_modes(self):
        # After a SIGSTOP at a key wait, dash reads with the key-wait modes;
        # the program, ended while the shell has the terminal, must not
        # put other modes under it.
        def case(shell):
            pid, _ = self.stop_during_a_traverse(shell, by_ctrl_z=False)
            shells_modes = shell.session.modes()
            shell.type(KILL[shell.name] + b"\n")
            shell.session.expect(PROMPT)
            shell.wait_for_state(pid, {"Z", "gone"})
            self.assertEqual(shell.session.modes(), shells_modes)
        self.in_each_shell(case, shells=("dash",))

    def test_an_ending_signal_in_the_background_writes_nothing_after_the_prompt(self):
        # Stopped at a prompt, the cursor behind its text, and continued in
        # the background by the signal's sender: an ending signal there
        # leaves the line to the shell, whose prompt the cursor now stands
        # behind. The shell tells of the end only before its next prompt,
        # so the screen shows nothing after this one.
        def case(shell):
            pid = shell.start_rollnodes()
            shell.type(b"2\n")
            shell.session.expect(on_screen(POSITION))
            shell.type(b"\x1a")
            shell.session.expect(PROMPT)
            shell.wait_for_state(pid, {"T"})
            shell.session.take_what_is_shown()
            prompt_at = len(shell.session.output)
            os.kill(pid, signal.SIGTERM)
            os.kill(pid, signal.SIGCONT)
            shell.wait_for_state(pid, {"Z", "gone"})
            shell.session.take_what_is_shown()
            self.assertEqual(shell.session.output[prompt_at:], b"", "written after the prompt")
        self.in_each_shell(case)

    def test_bg_with_sigttou_ignored_leaves_the_shell_its_echo(self):
        # Only dash: bash's line editor echoes by itself.
        def case(shell):
            shell.run(b"trap '' TTOU")
            pid, found = self.stop_during_a_traverse(shell)
            shell.type(b"bg\n")
            shell.session.expect(PROMPT)
            shell.wait_until_listed_as_stopped(pid)
            self.assertEqual(shell.session.modes(), found,
                             "the shell reads commands with its own modes")
            shell.type(b"fg\n")
            self.finish(shell, found)
        self.in_each_shell(case, shells=("dash",))


class AfterTheLastKey(unittest.TestCase):
    in_each_shell = UnderAShell.in_each_shell

    def test_a_command_typed_40_ms_after_seektens_key_reaches_the_shell(self):
        # A round in which seekten, slowed by the machine's load, had not
        # ended by the time the test typed shows nothing, and is run again.
        def case(shell):
            for _ in timed_rounds():
                shell.type(b'"$SEEKTEN"\n')
                shell.session.expect(CLEAR + on_screen(SEEKTEN_START))
                pid = shell.program_pid()
                shell.type(b"1 2 3 4 5 6 7 8 9 10\n4\n")
                shell.session.wait_for_key_wait()
                pressed = time.monotonic()
                shell.type(b"k")
                time.sleep(max(0.0, pressed + TYPIST_GAP - time.monotonic()))
                if _state_of(pid) not in ("Z", "gone"):
                    shell.session.expect(PROMPT)
                    continue
                shell.type(TYPED_AT_THE_SHELL + b"\n")
                shell.session.expect(b"42\r\n")  # bash ends its line editing with \r
                return
            self.fail(f"in no round for {programs.DEADLINE} s did seekten end within "
                      f"{TYPIST_GAP} s of its key")
        self.in_each_shell(case)


if __name__ == "__main__":
    programs.main()
