"""rollnodes out of memory: a run whose address space is too small for the
list it is given must end with status 1 and one line on standard error that
names the program, after every prompt it had printed."""

import resource
import subprocess
import unittest

import programs
from programs import (DEADLINE, MENU, ROLLNO, SEEKTEN_START, command, ended, environment,
                      listing, read_to_end)

# Room for the program and a few of the node pool's blocks, far less than
# an endless list needs.
ADDRESS_SPACE = 32 * 1024 * 1024


# The status of a run that failed before the program began: the dynamic
# loader's, whatever it says on standard error (that depends on the machine,
# the size of its library cache among it: a library it could not map, or no
# room for the first thread's storage).
LOADER_FAILED = 127


def not_started(run):
    return run.returncode == LOADER_FAILED and not run.stdout


def limit_address_space():
    resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE, ADDRESS_SPACE))


class OutOfMemory(unittest.TestCase):
    def test_endless_list_ends_with_status_1_and_a_named_message(self):
        # Choice 1 and then roll numbers without end.
        with subprocess.Popen(["sh", "-c", "echo 1; exec yes 5"],
                              stdout=subprocess.PIPE) as producer, \
             subprocess.Popen(command("rollnodes"), stdin=producer.stdout,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              env=environment(), preexec_fn=limit_address_space) as process:
            producer.stdout.close()
            try:
                out = read_to_end(process.stdout.fileno())
                status = process.wait(timeout=DEADLINE)
            finally:
                process.kill()
                producer.kill()
            err = process.stderr.read()
        whole_run = f"{len(out)} bytes of stdout, stderr {err!r}, status {status}"
        self.assertEqual((status, err), (1, b"rollnodes: out of memory\n"), whole_run)
        prompts = (len(out) - len(MENU)) // len(ROLLNO)
        self.assertGreater(prompts, 1000, whole_run)
        self.assertEqual(out, ended(MENU + ROLLNO * prompts), whole_run)

    # (program, input, its whole transcript when memory suffices)
    SHORT_RUNS = [
        ("rollnodes", b"1 5 -1 4 0\n",
         ended(MENU + ROLLNO * 2 + MENU + listing(5) + MENU)),
        ("seekten", b"1 2 3 4 5 6 7 8 9 10 4\n",
         ended(SEEKTEN_START + b"\nEnter No= " * 9 + b"\nEnter No. to search= "
               + b"\nLocation is= 4")),
    ]

    def test_any_limit_gives_the_whole_run_or_a_named_message(self):
        # Where memory runs out moves from machine to machine: a sweep
        # across the band where it does, from limits too small for the
        # loader to limits that leave room for all.
        for name, stdin, transcript in self.SHORT_RUNS:
            outcomes = set()
            for limit in range(2 << 20, 24 << 20, 64 << 10):
                def limited(limit=limit):
                    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
                done = subprocess.run(command(name), input=stdin, capture_output=True,
                                      env=environment(), preexec_fn=limited,
                                      timeout=DEADLINE)
                run = f"{name} at {limit} bytes: {done!r}"
                if not_started(done):
                    outcomes.add("not started")
                elif done.returncode == 0:
                    self.assertEqual((done.stdout, done.stderr), (transcript, b""), run)
                    outcomes.add("whole run")
                else:
                    self.assertEqual((done.returncode, done.stderr),
                                     (1, name.encode() + b": out of memory\n"), run)
                    self.assertTrue(transcript.startswith(done.stdout[:-1]), run)
                    outcomes.add("out of memory")
            with self.subTest(name):
                self.assertIn("whole run", outcomes)


if __name__ == "__main__":
    programs.main()
