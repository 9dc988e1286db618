"""rollnodes out of memory: a run whose address space is too small for the
list it is given must end with status 1 and one line on standard error that
names the program, after every prompt it had printed."""

import os
import resource
import subprocess
import unittest

import programs
from programs import DEADLINE, MENU, ROLLNO, command, read_to_end

# Room for the program and a few of the node pool's blocks, far less than
# an endless list needs.
ADDRESS_SPACE = 32 * 1024 * 1024


def limit_address_space():
    resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE, ADDRESS_SPACE))


@unittest.skipIf(os.environ.get("SANITIZED"),
                 "AddressSanitizer reserves terabytes of address space at start: "
                 "no address-space limit lets it run")
class OutOfMemory(unittest.TestCase):
    def test_endless_list_ends_with_status_1_and_a_named_message(self):
        # Choice 1 and then roll numbers without end.
        with subprocess.Popen(["sh", "-c", "echo 1; exec yes 5"],
                              stdout=subprocess.PIPE) as producer, \
             subprocess.Popen(command("rollnodes"), stdin=producer.stdout,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              preexec_fn=limit_address_space) as process:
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
        self.assertEqual(out, MENU + ROLLNO * prompts, whole_run)


if __name__ == "__main__":
    programs.main()
