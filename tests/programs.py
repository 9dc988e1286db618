"""Where the programs under test are, for the transcript and terminal tests.

CTest passes the built programs in the environment: ROLLNODES and SEEKTEN
hold their paths, and PROGRAM_RUNNER, when set, is a command that runs them
(for example `wine` for a Windows build).
"""

import os
import shlex


def command(name):
    path = os.environ.get(name.upper())
    if not path:
        raise SystemExit(f"{name.upper()} must name the {name} program to test")
    return shlex.split(os.environ.get("PROGRAM_RUNNER", "")) + [path]


MENU = (b"\n\n\n1.INSERT NODE\n\n2.INSERT NODE AT SPACIFIC POSITION\n\n"
        b"3.DELETE NODE\n\n4.TRAVERS\n\n0.EXITn\n\n= ")
ROLLNO = b"Enter Rollno= "
POSITION = b"\nEnter Position= "
HEADING = b"\n\nTravers\n\n"
EMPTY = b"\n\nList Is Empty"
NOT_FOUND = b"\n\nPosition Not Found"
CLEAR = b"\x1b[H\x1b[2J"


def bad_number(name):
    """The line a program writes on standard error after bad input."""
    return name.encode() + b": please type a whole number from -32768 to 32767\n"


def listing(*numbers):
    """What a traverse prints for these roll numbers."""
    return HEADING + b"".join(b"\n%d\n" % n for n in numbers)
