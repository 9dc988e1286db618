"""Checks the ZIP that Windows users download: the two programs, stripped,
and the license and README as Windows text files, with no folder around
them (Explorer's "Extract All" makes one, named after the ZIP). The README
gives the commands for Command Prompt and for PowerShell, where a program
in the current folder needs .\\ in front, and the folder that Extract All
proposes.

The linker writes no time into a program's header; strip writes
SOURCE_DATE_EPOCH there, which cpack sets to the date of the commit."""

import pathlib
import struct
import subprocess
import sys
import zipfile

SOURCE_DIR = pathlib.Path(__file__).resolve().parent.parent

PROGRAMS = ("rollnodes.exe", "seekten.exe")
README_TOPICS = ("Ctrl-Z", "Windows Terminal", "conhost", "Git Bash",
                 "Windows 10", "Extract All",
                 "Command Prompt", "PowerShell", ".\\rollnodes", ".\\seekten",
                 "| .\\rollnodes", "not yet been run on a Windows machine")


def source_date():
    """The sources' date, or None where they have none."""
    date = subprocess.run(["cmake", "-P", SOURCE_DIR / "cmake" / "source_date.cmake"],
                          check=True, capture_output=True, text=True).stdout.strip()
    return int(date) if date else None


def pe_header_problems(name, image, date):
    """What a program's COFF header says against a stripped, reproducible
    build: the time of the build or a symbol table."""
    if image[:2] != b"MZ":
        return [f"{name}: not a Windows program"]
    header = struct.unpack_from("<L", image, 0x3C)[0]
    if image[header:header + 4] != b"PE\0\0":
        return [f"{name}: no PE header"]
    _, _, link_time, symbol_table, symbols = struct.unpack_from(
        "<HHLLL", image, header + 4)
    problems = []
    if date is not None and link_time not in (0, date):
        problems.append(f"{name}: time {link_time} in its header, not the commit's")
    if symbol_table or symbols:
        problems.append(f"{name}: not stripped ({symbols} symbols)")
    return problems


def windows_text_problems(name, text):
    lines = text.split(b"\n")
    if any(not line.endswith(b"\r") for line in lines[:-1]) or lines[-1]:
        return [f"{name}: not CRLF text ending in a line end"]
    return []


def main(path):
    with zipfile.ZipFile(path) as archive:
        contents = {info.filename: archive.read(info)
                    for info in archive.infolist() if not info.is_dir()}
    expected = {name for name in (*PROGRAMS, "LICENSE.txt", "README.txt")}
    if set(contents) != expected:
        sys.exit(f"{path} holds {sorted(contents)}, not {sorted(expected)}")
    problems = []
    date = source_date()
    if date is None:
        print(f"{path}: the sources have no date (no git, no SOURCE_DATE_EPOCH): "
              "the programs' header times are not checked")
    for name in PROGRAMS:
        problems += pe_header_problems(name, contents[name], date)
    for name in ("LICENSE.txt", "README.txt"):
        problems += windows_text_problems(name, contents[name])
    license = SOURCE_DIR.joinpath("LICENSE").read_bytes()
    if contents["LICENSE.txt"] != license.replace(b"\n", b"\r\n"):
        problems.append("LICENSE.txt: not the text of LICENSE")
    readme = contents["README.txt"].decode()
    folder = pathlib.Path(path).stem
    problems += [f"README.txt: says nothing of {topic}"
                 for topic in (*README_TOPICS, folder) if topic not in readme]
    if problems:
        sys.exit("\n".join([path + ":", *problems]))
    print(f"{path}: {len(contents)} files as expected")


if __name__ == "__main__":
    main(sys.argv[1])
