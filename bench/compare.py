"""Times rollnodes against the floor on scripted sessions.

For each session size it first checks that both print identical bytes, then
runs the two in turn, alternating, with standard input from a file and
standard output into a pipe that is drained and discarded (each run goes
through the small peak_rss helper, which measures memory), and reports the
median wall time of each, their ratio, and rollnodes' peak resident memory.
A last run feeds the 1,000,000-number session as one single line, to show
that a long line costs no memory.

usage: compare.py BIN_DIR [RUNS]
"""

import hashlib
import os
import statistics
import subprocess
import sys
import tempfile
import time

SIZES = (100_000, 1_000_000, 4_000_000)
PEAK_RSS = None  # the helper that runs a program and reports its peak RSS


def run(program, session_path):
    """Runs the program once; returns (seconds, peak RSS in KiB, digest of
    the output)."""
    report = session_path + ".rss"
    argv = [PEAK_RSS, report, program]
    with open(session_path, "rb") as stdin:
        read_end, write_end = os.pipe()
        started = time.perf_counter()
        pid = os.posix_spawn(PEAK_RSS, argv, os.environ,
                             file_actions=[(os.POSIX_SPAWN_DUP2, stdin.fileno(), 0),
                                           (os.POSIX_SPAWN_DUP2, write_end, 1)])
        os.close(write_end)
        digest = hashlib.sha256()
        while chunk := os.read(read_end, 1 << 20):
            digest.update(chunk)
        _, status = os.waitpid(pid, 0)
        seconds = time.perf_counter() - started
        os.close(read_end)
    if status != 0:
        raise SystemExit(f"{program} failed with wait status {status}")
    with open(report) as f:
        return seconds, int(f.read()), digest.digest()


def main():
    bin_dir = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    global PEAK_RSS
    PEAK_RSS = os.path.join(bin_dir, "peak_rss")
    rollnodes = os.path.join(bin_dir, "rollnodes")
    floor = os.path.join(bin_dir, "floor")
    with tempfile.TemporaryDirectory() as scratch:
        print(f"{'N':>9}  {'rollnodes':>10}  {'floor':>10}  {'ratio':>6}  {'peak RSS':>9}")
        for n in SIZES:
            session = os.path.join(scratch, f"session-{n}.txt")
            with open(session, "wb") as out:
                subprocess.run([os.path.join(bin_dir, "make_session"), str(n)],
                               stdout=out, check=True)
            _, _, ours = run(rollnodes, session)
            _, _, theirs = run(floor, session)
            if ours != theirs:
                raise SystemExit(f"N={n}: rollnodes and the floor print different bytes")
            times = {rollnodes: [], floor: []}
            peak = 0
            for _ in range(runs):
                for program in (rollnodes, floor):
                    seconds, rss, _ = run(program, session)
                    times[program].append(seconds)
                    if program == rollnodes:
                        peak = max(peak, rss)
            ours, theirs = (statistics.median(times[p]) for p in (rollnodes, floor))
            print(f"{n:>9}  {ours * 1000:>8.1f}ms  {theirs * 1000:>8.1f}ms  "
                  f"{ours / theirs:>6.2f}  {peak / 1024:>6.1f}MiB", flush=True)

        session = os.path.join(scratch, "session-1000000.txt")
        one_line = os.path.join(scratch, "one-line.txt")
        with open(session, "rb") as src, open(one_line, "wb") as dst:
            dst.write(src.read().replace(b"\n", b" ").rstrip() + b"\n")
        _, line_peak, _ = run(rollnodes, one_line)
        print(f"N=1000000 on one line of {os.path.getsize(one_line)} bytes: "
              f"peak RSS {line_peak / 1024:.1f}MiB")


if __name__ == "__main__":
    main()
