"""Times rollnodes against the least-work floor on scripted sessions.

For each session size it first checks, untimed, that every program prints
identical bytes, then runs them in turn, alternating, with standard input
from a file and standard output into a pipe. Each run goes through the
small peak_rss helper, which times the program from its fork to its end and
measures its peak memory; this script only drains the pipe into one reused
buffer, so no work of the reader's is timed. It reports the median wall
time of each program, rollnodes' ratio to the floor with nodes from the
general allocator ("new") and from rollnodes' own node pool ("pool"), as
the median of the ratios of the runs side by side, and rollnodes' peak
resident memory. When the 10,000,000-number size is run,
rollnodes then runs that session beside the same session with 1,000
appends at positions 0 and below and 1,000 deletes that find no node
(`make_session N ends`), alternating, and reports the ratio: what positions
that name no node cost on a long list. A last run feeds the
1,000,000-number session as one single line, to show that a long line costs
no memory.

usage: compare.py BIN_DIR [--runs R] [--sizes N,N,...] [--baseline PROGRAM]... [--no-ends]
--baseline times another rollnodes build in the same alternation, for a
paired measurement of a change; the table then gives rollnodes' ratio to it.
"""

import argparse
import hashlib
import os
import statistics
import subprocess
import tempfile

DEFAULT_SIZES = "100000,1000000,10000000,30000000"
ONE_LINE_SIZE = 1_000_000
ENDS_SIZE = 10_000_000


class Runner:
    def __init__(self, bin_dir, scratch):
        self.peak_rss = os.path.join(bin_dir, "peak_rss")
        self.report = os.path.join(scratch, "report")
        self.sink = bytearray(1 << 20)

    def run(self, argv, session_path, digest=None):
        """Runs the program once; returns (wall seconds, processor seconds,
        peak RSS in KiB)."""
        with open(session_path, "rb") as stdin:
            read_end, write_end = os.pipe()
            pid = os.posix_spawn(self.peak_rss, [self.peak_rss, self.report, *argv],
                                 os.environ,
                                 file_actions=[(os.POSIX_SPAWN_DUP2, stdin.fileno(), 0),
                                               (os.POSIX_SPAWN_DUP2, write_end, 1)])
            os.close(write_end)
            view = memoryview(self.sink)
            with open(read_end, "rb", buffering=0) as pipe:
                while got := pipe.readinto(self.sink):
                    if digest is not None:
                        digest.update(view[:got])
            _, status = os.waitpid(pid, 0)
        if status != 0:
            raise SystemExit(f"{' '.join(argv)} failed with wait status {status}")
        with open(self.report) as f:
            wall, processor, rss = f.read().split()
        return float(wall), float(processor), int(rss)


def make_session(bin_dir, path, n, *extra):
    with open(path, "wb") as out:
        subprocess.run([os.path.join(bin_dir, "make_session"), str(n), *extra],
                       stdout=out, check=True)


def paired_ratio(ours, theirs):
    """The median of the ratios of runs taken one after the other: a change
    in the machine's speed during the alternation touches both alike."""
    return statistics.median(a / b for a, b in zip(ours, theirs))


def same_bytes(runner, programs, session):
    """Whether every program prints the same bytes, each run once untimed."""
    digests = set()
    for argv in programs:
        digest = hashlib.sha256()
        runner.run(argv, session, digest)
        digests.add(digest.digest())
    return len(digests) == 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bin_dir")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--sizes", default=DEFAULT_SIZES)
    parser.add_argument("--baseline", action="append", default=[])
    parser.add_argument("--no-ends", action="store_true",
                        help="leave out the session with appends and misses at 0 and below")
    args = parser.parse_args()
    b = args.bin_dir
    programs = {
        "rollnodes": [os.path.join(b, "rollnodes")],
        "floor new": [os.path.join(b, "floor"), "new"],
        "floor pool": [os.path.join(b, "floor"), "pool"],
    }
    for i, path in enumerate(args.baseline):
        programs[f"base{i + 1}"] = [path]
    against = [name for name in programs if name != "rollnodes"]
    sizes = [int(n) for n in args.sizes.split(",")]

    with tempfile.TemporaryDirectory() as scratch:
        runner = Runner(b, scratch)
        columns = "".join(f"{name:>12}" for name in programs)
        ratios = "".join(f"{'/' + name.replace('floor ', ''):>7}" for name in against)
        print(f"{'N':>10}{columns} {ratios}{'peak RSS':>11}")
        for n in sizes:
            session = os.path.join(scratch, f"session-{n}.txt")
            make_session(b, session, n)
            if not same_bytes(runner, programs.values(), session):
                raise SystemExit(f"N={n}: the programs print different bytes")
            walls = {name: [] for name in programs}
            processors = {name: [] for name in programs}
            peaks = {name: 0 for name in programs}
            for _ in range(args.runs):
                for name, argv in programs.items():
                    wall, processor, rss = runner.run(argv, session)
                    walls[name].append(wall)
                    processors[name].append(processor)
                    peaks[name] = max(peaks[name], rss)
            for label, times in (("", walls), ("(cpu)", processors)):
                cells = "".join(f"{statistics.median(times[name]) * 1000:>10.1f}ms"
                                for name in programs)
                ratios = "".join(f"{paired_ratio(times['rollnodes'], times[name]):>7.2f}"
                                 for name in against)
                peak = f"{peaks['rollnodes'] / 1024:>8.1f}MiB" if not label else ""
                print(f"{label or n:>10}{cells} {ratios}{peak}", flush=True)
            os.remove(session)

        if ENDS_SIZE in sizes and not args.no_ends:
            plain = os.path.join(scratch, "plain.txt")
            ends = os.path.join(scratch, "ends.txt")
            make_session(b, plain, ENDS_SIZE)
            make_session(b, ends, ENDS_SIZE, "ends")
            # The floor walks every position from the first node: one
            # untimed run checks the bytes.
            on_ends = [programs["rollnodes"], programs["floor pool"],
                       *(programs[f"base{i + 1}"] for i in range(len(args.baseline)))]
            if not same_bytes(runner, on_ends, ends):
                raise SystemExit(f"N={ENDS_SIZE} with ends: the programs print different bytes")
            timed = {"without": (programs["rollnodes"], plain),
                     "with": (programs["rollnodes"], ends)}
            for i, path in enumerate(args.baseline):
                timed[f"base{i + 1} with"] = ([path], ends)
            walls = {name: [] for name in timed}
            for _ in range(args.runs):
                for name, (argv, session) in timed.items():
                    walls[name].append(runner.run(argv, session)[0])
            median = {name: statistics.median(t) for name, t in walls.items()}
            print(f"N={ENDS_SIZE}, 1,000 appends at 0 and below and 1,000 deletes that find "
                  f"no node: rollnodes {median['with'] * 1000:.1f}ms with them, "
                  f"{median['without'] * 1000:.1f}ms without, "
                  f"ratio {paired_ratio(walls['with'], walls['without']):.2f}", flush=True)
            for name in timed:
                if name.startswith("base"):
                    print(f"    {name}: {median[name] * 1000:.1f}ms, rollnodes with them / it "
                          f"{paired_ratio(walls['with'], walls[name]):.2f}", flush=True)
            os.remove(plain)
            os.remove(ends)

        if ONE_LINE_SIZE in sizes or not args.baseline:
            session = os.path.join(scratch, "session.txt")
            make_session(b, session, ONE_LINE_SIZE)
            one_line = os.path.join(scratch, "one-line.txt")
            with open(session, "rb") as src, open(one_line, "wb") as dst:
                dst.write(src.read().replace(b"\n", b" ").rstrip() + b"\n")
            _, _, line_peak = runner.run(programs["rollnodes"], one_line)
            print(f"N={ONE_LINE_SIZE} on one line of {os.path.getsize(one_line)} bytes: "
                  f"rollnodes peak RSS {line_peak / 1024:.1f}MiB")


if __name__ == "__main__":
    main()
