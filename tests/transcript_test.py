"""Transcripts of scripted runs: standard input and output are pipes, and
every byte of standard output, standard error and the exit status is
compared. Off a terminal the programs write no clear sequence and do not
wait for keys, so a transcript is the texts alone."""

import os
import subprocess
import tempfile
import unittest

import programs
from programs import (DEADLINE, EMPTY, MENU, NOT_FOUND, POSITION, ROLLNO,
                      SEEKTEN_ENDED_EARLY, SEEKTEN_START, bad_number, command, ended,
                      environment, listing, read_until, started)


def run(name, stdin):
    done = subprocess.run(command(name), input=stdin, capture_output=True,
                          env=environment(), timeout=DEADLINE)
    return done.stdout, done.stderr, done.returncode


def menus(*screens):
    """A session: each screen is what follows one menu."""
    return b"".join(MENU + s for s in screens)


class RollnodesTranscripts(unittest.TestCase):
    # (name, stdin, stdout after the first menu, stderr)
    CASES = [
        ("choice 0 ends at once with the menu left", b"0\n", menus(b""), b""),
        ("traverse right after start shows the heading alone",
         b"4\n0\n", menus(listing(), b"")),
        ("delete right after start asks the position then says empty",
         b"3\n1\n0\n", menus(POSITION + EMPTY, b"")),
        ("choices off the menu bring the menu back",
         b"7\n-5\n32767\n0\n", menus(b"", b"", b"", b"")),
        ("build, then traverse in the order typed",
         b"1\n5\n-7\n5\n-1\n4\n0\n",
         menus(ROLLNO * 4, listing(5, -7, 5), b"")),
        ("-1 first leaves the list empty",
         b"1\n-1\n4\n0\n", menus(ROLLNO, listing(), b"")),
        ("building again replaces the list",
         b"1\n1\n2\n-1\n1\n3\n-1\n4\n0\n",
         menus(ROLLNO * 3, ROLLNO * 2, listing(3), b"")),
        ("choice and position on one line; insert first on an empty list",
         b"2 1\n8\n4\n0\n", menus(POSITION + ROLLNO, listing(8), b"")),
        ("insert past the end of an empty list keeps the number",
         b"2\n2\n8\n4\n0\n", menus(POSITION + ROLLNO, listing(8), b"")),
        ("insert in the middle and appends at 4, 99, 0 and -3",
         b"1 1 2 3 -1 2 4 10 2 99 11 2 0 12 2 -3 13 2 2 9 4 0\n",
         menus(ROLLNO * 4, *[POSITION + ROLLNO] * 5,
               listing(1, 9, 2, 3, 10, 11, 12, 13), b"")),
        ("insert stores -1",
         b"2 1 -1 4 0\n", menus(POSITION + ROLLNO, listing(-1), b"")),
        ("delete first, inner, last, then not found at 4 and 0",
         b"1 1 2 3 4 5 -1 3 1 3 2 3 3 3 4 3 0 4 0\n",
         menus(ROLLNO * 6, POSITION, POSITION, POSITION,
               POSITION + NOT_FOUND, POSITION + NOT_FOUND, listing(2, 4), b"")),
        ("deleting the only node empties the list",
         b"2 1 6 3 1 3 1 4 0\n",
         menus(POSITION + ROLLNO, POSITION, POSITION + EMPTY, listing(), b"")),
        ("range bounds are stored and printed",
         b"1 32767 -32768 0 -1 4 0\n",
         menus(ROLLNO * 4, listing(32767, -32768, 0), b"")),
        ("bad input at the menu: message and the menu again",
         b"x\nfour 4\n0\n", menus(b"", b"", b""), bad_number("rollnodes") * 2),
        ("bad roll number: message, same prompt, earlier numbers kept",
         b"1\n5\n7x 9\n40000\n6\n-1\n4\n0\n",
         menus(ROLLNO * 5, listing(5, 6), b""), bad_number("rollnodes") * 2),
        ("bad position: message and the position prompt again",
         b"2\n?\n1\n4\n4\n0\n",
         menus(POSITION * 2 + ROLLNO, listing(4), b""), bad_number("rollnodes")),
        ("carriage returns count as white space",
         b"1\r\n3\r\n-1\r\n4\r\n0\r\n", menus(ROLLNO * 2, listing(3), b"")),
    ]

    def test_transcripts(self):
        for name, stdin, stdout, *stderr in self.CASES:
            with self.subTest(name):
                self.assertEqual(run("rollnodes", stdin),
                                 (ended(stdout), stderr[0] if stderr else b"", 0))

    def test_every_prompt_reaches_the_pipe_before_the_program_waits(self):
        with started("rollnodes", stdin=subprocess.PIPE,
                     stdout=subprocess.PIPE) as program:
            steps = [(b"", MENU), (b"2\n", POSITION), (b"1\n", ROLLNO),
                     (b"7\n", MENU), (b"4\n", listing(7) + MENU)]
            for typed, shown in steps:
                program.stdin.write(typed)
                program.stdin.flush()
                self.assertEqual(read_until(program.stdout.fileno(), shown), shown)
            program.stdin.write(b"0\n")
            program.stdin.close()
            self.assertEqual(program.wait(timeout=DEADLINE), 0)

    def test_long_junk_line_is_one_bad_choice(self):
        out, err, status = run("rollnodes", b"9" * 1_000_000 + b"\n0\n")
        self.assertEqual((out, err, status),
                         (ended(menus(b"", b"")), bad_number("rollnodes"), 0))

    def test_list_of_a_million_nodes_is_built_printed_and_replaced(self):
        count = 1_000_000
        numbers = [(i * 7919) % 65536 - 32768 for i in range(count)]
        numbers = [n for n in numbers if n != -1]
        script = (b"1\n" + b"\n".join(b"%d" % n for n in numbers)
                  + b"\n-1\n4\n1\n1\n-1\n4\n0\n")
        out, err, status = run("rollnodes", script)
        expected = ended(menus(ROLLNO * (len(numbers) + 1), listing(*numbers),
                               ROLLNO * 2, listing(1), b""))
        self.assertEqual(status, 0)
        self.assertEqual(err, b"")
        self.assertTrue(out == expected, "transcript differs")


def ended_before(what, undone):
    return b"rollnodes: input ended before the %s; nothing was %s\n" % (what, undone)


UTF16 = b": standard input is UTF-16 text; give it as UTF-8 or ASCII\n"
UTF32 = b": standard input is UTF-32 text; give it as UTF-8 or ASCII\n"
# An endless line without a line end, as /dev/zero gives: longer than the
# programs' input buffer, so it arrives in several reads.
NULS = b"\0" * 300_000


def utf16_refusals():
    """A UTF-16 or UTF-32 byte-order mark, either way round, refuses the
    input at the first read, in both programs, with a line that names it."""
    rows = []
    for mark, encoding, refusal in ((b"\xff\xfe", "utf-16-le", UTF16),
                                    (b"\xfe\xff", "utf-16-be", UTF16),
                                    (b"\xff\xfe\0\0", "utf-32-le", UTF32),
                                    (b"\0\0\xfe\xff", "utf-32-be", UTF32)):
        for name, first_prompt in (("rollnodes", MENU), ("seekten", SEEKTEN_START)):
            rows.append((f"{encoding} text", name,
                         mark + "1\n4\n0\n".encode(encoding), first_prompt,
                         name.encode() + refusal, 1))
    return rows


class EndsAndRefusals(unittest.TestCase):
    """How a script learns that its input could not be carried out: the
    status, and one line on standard error for each thing that went wrong."""

    # (name, program, stdin, stdout, stderr, status)
    CASES = [
        ("end at the menu is a normal end", "rollnodes", b"", MENU, b"", 0),
        ("end while building closes the list and the program goes on",
         "rollnodes", b"1\n5\n6", menus(ROLLNO * 3, b""), b"", 0),
        ("end at the insert position", "rollnodes", b"2\n",
         menus(POSITION), ended_before(b"position", b"inserted"), 1),
        ("end at the roll number", "rollnodes", b"2 1\n",
         menus(POSITION + ROLLNO), ended_before(b"roll number", b"inserted"), 1),
        ("end at the delete position", "rollnodes", b"1 1 -1 3",
         menus(ROLLNO * 2, POSITION), ended_before(b"position", b"deleted"), 1),
        ("end after a bad position", "rollnodes", b"3\n12x",
         menus(POSITION * 2), bad_number("rollnodes")
         + ended_before(b"position", b"deleted"), 1),
        ("an endless NUL line: one message at once, dropped to its end",
         "rollnodes", NULS, MENU * 2, bad_number("rollnodes"), 0),
        ("an endless NUL line: one message at once, dropped to its end",
         "seekten", NULS, SEEKTEN_START + b"\nEnter No= ",
         bad_number("seekten") + SEEKTEN_ENDED_EARLY, 1),
        ("a UTF-16 mark alone", "rollnodes", b"\xff\xfe", MENU,
         b"rollnodes" + UTF16, 1),
    ] + utf16_refusals()

    def test_ends_and_refusals(self):
        for name, program, stdin, stdout, stderr, status in self.CASES:
            with self.subTest(name, program=program):
                self.assertEqual(run(program, stdin), (ended(stdout), stderr, status))


def seekten_transcript(numbers, found):
    report = b"\nLocation is= %d" % found if found else b"\nLocation Not Found"
    return (b"\n    -:Enter the list:-" + b"\nEnter No= " * numbers
            + b"\nEnter No. to search= " + report)


class SeektenTranscripts(unittest.TestCase):
    # (name, the ten numbers, the number sought, expected location or None)
    SEARCHES = [
        ("first of two matches", [1, 2, 3, 4, 5, 6, 7, 4, 9, 10], 4, 4),
        ("first entry", [3, 1, 1, 1, 1, 1, 1, 1, 1, 1], 3, 1),
        ("last entry", [1, 2, 3, 4, 5, 6, 7, 8, 9, 10], 10, 10),
        ("not found", [1, 2, 3, 4, 5, 6, 7, 8, 9, 10], 11, None),
        ("zero", [5, 0, 5, 5, 5, 5, 5, 5, 5, 5], 0, 2),
        ("negatives", [-1, -2, -3, -4, -5, -6, -7, -8, -9, -10], -7, 7),
        ("bounds", [32767] * 9 + [-32768], -32768, 10),
        ("negative not matched by its magnitude", [7] * 10, -7, None),
    ]

    def test_searches_one_per_line_and_all_on_one_line(self):
        for name, numbers, n, found in self.SEARCHES:
            for sep in (b"\n", b" "):
                with self.subTest(name, separator=sep):
                    stdin = sep.join(b"%d" % v for v in numbers + [n]) + b"\n"
                    self.assertEqual(run("seekten", stdin),
                                     (ended(seekten_transcript(10, found)), b"", 0))

    def test_bad_token_keeps_the_numbers_before_it(self):
        # 1 2 3 kept, "x 5" discarded; the fourth prompt shows twice.
        self.assertEqual(run("seekten", b"1 2 3 x 5\n4 5 6 7 8 9 10\n9\n"),
                         (ended(seekten_transcript(11, 9)), bad_number("seekten"), 0))

    def test_out_of_range_is_asked_again(self):
        out, err, status = run("seekten", b"32768\n" + b"1\n" * 10 + b"1\n")
        self.assertEqual((out, err, status),
                         (ended(seekten_transcript(11, 1)), bad_number("seekten"), 0))

    def test_early_end_makes_no_search(self):
        for stdin, prompts in ((b"", 1), (b"1 2 3", 4), (b"1\n" * 10, 11)):
            with self.subTest(stdin=stdin):
                shown = (b"\n    -:Enter the list:-"
                         + b"\nEnter No= " * min(prompts, 10)
                         + b"\nEnter No. to search= " * (prompts == 11))
                self.assertEqual(run("seekten", stdin), (ended(shown), SEEKTEN_ENDED_EARLY, 1))


class DiagnosticsInTheOutputsFileOrPipe(unittest.TestCase):
    """Standard error the same file or pipe as standard output (2>&1): a
    diagnostic starts a line of its own there, as on a terminal, and the
    output ends with one line end."""

    # (name, program, stdin, what the file or pipe holds, status)
    CASES = [
        ("an early end", "seekten", b"1 2",
         SEEKTEN_START + b"\nEnter No= " * 2 + b"\n" + SEEKTEN_ENDED_EARLY, 1),
        ("a bad answer mid-run", "seekten", b"1 x\n2 3 4 5 6 7 8 9 10\n5\n",
         SEEKTEN_START + b"\nEnter No= \n" + bad_number("seekten")
         + b"\nEnter No= " * 9 + b"\nEnter No. to search= \nLocation is= 5\n", 0),
        ("a bad choice", "rollnodes", b"x\n0\n",
         MENU + b"\n" + bad_number("rollnodes") + MENU + b"\n", 0),
        ("an end at the insert position", "rollnodes", b"2\n",
         MENU + POSITION + b"\n" + ended_before(b"position", b"inserted"), 1),
    ]

    @staticmethod
    def run_joined(program, stdin, stdout):
        """Runs the program with standard error where standard output goes.
        Wine gives each standard stream that it takes from Linux a handle
        of its own, so that there cmd makes the 2>&1, as on Windows."""
        argv = command(program)
        if not os.environ.get("PROGRAM_RUNNER"):
            return subprocess.run(argv, input=stdin, stdout=stdout, stderr=subprocess.STDOUT,
                                  env=environment(), timeout=DEADLINE)
        exe = "Z:" + os.path.abspath(argv[-1]).replace("/", "\\")
        return subprocess.run(argv[:-1] + ["cmd", "/c", exe + " 2>&1"], input=stdin,
                              stdout=stdout, env=environment(), timeout=DEADLINE)

    def test_a_diagnostic_starts_a_line_of_its_own(self):
        for name, program, stdin, both, status in self.CASES:
            with self.subTest(name, into="a pipe"):
                done = self.run_joined(program, stdin, subprocess.PIPE)
                self.assertEqual((done.stdout, done.returncode), (both, status))
            with self.subTest(name, into="a file"), tempfile.TemporaryFile() as file:
                done = self.run_joined(program, stdin, file)
                file.seek(0)
                self.assertEqual((file.read(), done.returncode), (both, status))


if __name__ == "__main__":
    programs.main()
