"""Times rollnodes against the yardstick on scripted sessions, in pairs.

For each session size it first checks, untimed, that rollnodes and the
yardstick (and every --baseline build) print the same bytes, compared by
`cmp`. Then it runs them in pairs, rollnodes and the other, the order turned
round at every pair, with standard input from a file and standard output
into a pipe. Each run goes through the small peak_rss helper, which times
the program from its fork to its end and measures its peak memory; this
script only drains the pipe into one reused buffer, so no work of the
reader's is timed. Run it pinned to one processor (`taskset`, as bench/run
does): the programs, peak_rss and this reader then share it, and no other
work moves them about.

It reports, for each size, the median wall and processor time of each
program, the median of the paired ratios (rollnodes' time over the other's
in the same pair), and each program's peak resident memory and their
ratio. It prints the table in Markdown too, and with --svg draws how time
and memory grow with N. When the 10,000,000-number size is run, rollnodes
then runs that session beside the same session with 1,000 appends at
positions 0 and below and 1,000 deletes that find no node (`make_session N
ends`), in pairs, and reports the ratio. A last run feeds the
1,000,000-number session as one single line, to show that a long line
costs no memory.

usage: compare.py BIN_DIR [--runs R] [--sizes N,N,...] [--baseline PROGRAM]...
                  [--svg FILE] [--no-ends]
       compare.py --idlest-cpu
--baseline pairs rollnodes with another rollnodes build too, for a paired
measurement of a change. --idlest-cpu prints the processor that was the
least busy over one second, for taskset.
"""

import argparse
import os
import statistics
import subprocess
import tempfile
import time

DEFAULT_SIZES = "100000,1000000,10000000,30000000"
ONE_LINE_SIZE = 1_000_000
ENDS_SIZE = 10_000_000


def idlest_cpu():
    def idle_times():
        idle = {}
        with open("/proc/stat") as stat:
            for line in stat:
                name, *fields = line.split()
                if name.startswith("cpu") and name != "cpu":
                    idle[int(name[3:])] = int(fields[3]) + int(fields[4])
        return idle

    allowed = os.sched_getaffinity(0)
    before = idle_times()
    time.sleep(1)
    after = idle_times()
    return max(allowed, key=lambda cpu: after[cpu] - before[cpu])


class Runner:
    def __init__(self, bin_dir, scratch):
        self.peak_rss = os.path.join(bin_dir, "peak_rss")
        self.report = os.path.join(scratch, "report")
        self.sink = bytearray(1 << 20)

    def run(self, argv, session_path):
        """Runs the program once; returns (wall seconds, processor seconds,
        peak RSS in KiB)."""
        with open(session_path, "rb") as stdin:
            read_end, write_end = os.pipe()
            pid = os.posix_spawn(self.peak_rss, [self.peak_rss, self.report, *argv],
                                 os.environ,
                                 file_actions=[(os.POSIX_SPAWN_DUP2, stdin.fileno(), 0),
                                               (os.POSIX_SPAWN_DUP2, write_end, 1)])
            os.close(write_end)
            with open(read_end, "rb", buffering=0) as pipe:
                while pipe.readinto(self.sink):
                    pass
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


def same_bytes(first, second, session):
    """Whether the two programs print the same bytes for the session."""
    compared = subprocess.run(["bash", "-c", 'cmp <("$1" <"$3") <("$2" <"$3")', "cmp",
                               first, second, session])
    return compared.returncode == 0


def paired(runner, first, second, session, runs):
    """Times the two programs in `runs` pairs, the order turned round at
    every pair; returns each one's list of (wall, processor, peak)."""
    times = {first: [], second: []}
    for i in range(runs):
        for program in (first, second) if i % 2 == 0 else (second, first):
            times[program].append(runner.run([program], session))
    return times[first], times[second]


def median_ratio(ours, theirs, field):
    """The median of the ratios of the runs of each pair: a change in the
    machine's speed during the run touches both of a pair alike."""
    return statistics.median(a[field] / b[field] for a, b in zip(ours, theirs))


def median_of(runs, field):
    return statistics.median(run[field] for run in runs)


def write_svg(path, rows):
    """Two small panels, time and peak memory against N on logarithmic
    axes, one line for rollnodes and one for the yardstick."""
    import math
    width, height, pad = 300, 200, 40
    panels = [("wall time (ms)", lambda r, w: r[w]["wall"] * 1000),
              ("peak memory (MiB)", lambda r, w: r[w]["peak"] / 1024)]
    colours = {"rollnodes": "#1f77b4", "yardstick": "#d62728"}
    sizes = [row["n"] for row in rows]
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{2 * width + 40}" '
           f'height="{height + 30}" font-family="sans-serif" font-size="11">']
    for p, (title, value) in enumerate(panels):
        left = p * (width + 20)
        values = [value(row, who) for row in rows for who in colours]
        low, high = math.log10(min(values)), math.log10(max(values))
        n_low, n_high = math.log10(min(sizes)), math.log10(max(sizes))

        def x(n):
            return left + pad + (math.log10(n) - n_low) / (n_high - n_low or 1) * (width - pad - 10)

        def y(v):
            return height - pad + 10 - (math.log10(v) - low) / (high - low or 1) * (height - pad - 10)

        out.append(f'<text x="{left + width / 2}" y="14" text-anchor="middle">{title}</text>')
        out.append(f'<line x1="{left + pad}" y1="{height - pad + 10}" x2="{left + width - 10}" '
                   f'y2="{height - pad + 10}" stroke="black"/>')
        out.append(f'<line x1="{left + pad}" y1="20" x2="{left + pad}" y2="{height - pad + 10}" '
                   f'stroke="black"/>')
        for n in sizes:
            label = f"{n // 1_000_000}M" if n >= 1_000_000 else f"{n // 1000}k"
            out.append(f'<text x="{x(n):.1f}" y="{height - pad + 24}" '
                       f'text-anchor="middle">{label}</text>')
        for v in (min(values), max(values)):
            out.append(f'<text x="{left + pad - 4}" y="{y(v) + 4:.1f}" '
                       f'text-anchor="end">{v:.0f}</text>')
        for who, colour in colours.items():
            points = " ".join(f"{x(row['n']):.1f},{y(value(row, who)):.1f}" for row in rows)
            out.append(f'<polyline points="{points}" fill="none" stroke="{colour}" '
                       f'stroke-width="2"/>')
    for i, (who, colour) in enumerate(colours.items()):
        out.append(f'<text x="{60 + i * 100}" y="{height + 24}" fill="{colour}">{who}</text>')
    out.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bin_dir", nargs="?")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--sizes", default=DEFAULT_SIZES)
    parser.add_argument("--baseline", action="append", default=[])
    parser.add_argument("--svg")
    parser.add_argument("--no-ends", action="store_true",
                        help="leave out the session with appends and misses at 0 and below")
    parser.add_argument("--idlest-cpu", action="store_true")
    args = parser.parse_args()
    if args.idlest_cpu:
        print(idlest_cpu())
        return
    b = args.bin_dir
    rollnodes = os.path.join(b, "rollnodes")
    others = {"yardstick": os.path.join(b, "yardstick")}
    for i, path in enumerate(args.baseline):
        others[f"base{i + 1}"] = path
    sizes = [int(n) for n in args.sizes.split(",")]
    print(f"pinned to processor(s) {sorted(os.sched_getaffinity(0))}; load average "
          f"{os.getloadavg()[0]:.1f}; {args.runs} pairs each", flush=True)

    rows = []
    with tempfile.TemporaryDirectory() as scratch:
        runner = Runner(b, scratch)
        print(f"{'N':>10} {'against':>10} {'rollnodes':>10} {'other':>10} {'time':>6} "
              f"{'cpu':>6} {'rollnodes':>10} {'other':>10} {'memory':>6}")
        for n in sizes:
            session = os.path.join(scratch, f"session-{n}.txt")
            make_session(b, session, n)
            row = {"n": n}
            for name, other in others.items():
                if not same_bytes(rollnodes, other, session):
                    raise SystemExit(f"N={n}: rollnodes and {name} print different bytes")
                ours, theirs = paired(runner, rollnodes, other, session, args.runs)
                row[name] = {"time": median_ratio(ours, theirs, 0),
                             "cpu": median_ratio(ours, theirs, 1),
                             "memory": max(r[2] for r in ours) / max(r[2] for r in theirs),
                             "wall": median_of(theirs, 0), "peak": max(r[2] for r in theirs)}
                row["rollnodes"] = {"wall": median_of(ours, 0), "peak": max(r[2] for r in ours)}
                print(f"{n:>10} {name:>10} {median_of(ours, 0) * 1000:>8.1f}ms "
                      f"{median_of(theirs, 0) * 1000:>8.1f}ms {row[name]['time']:>6.2f} "
                      f"{row[name]['cpu']:>6.2f} {row['rollnodes']['peak'] / 1024:>7.1f}MiB "
                      f"{row[name]['peak'] / 1024:>7.1f}MiB {row[name]['memory']:>6.2f}",
                      flush=True)
            rows.append(row)
            os.remove(session)

        print(f"\nload average at the end {os.getloadavg()[0]:.1f}\n")
        print("| N | rollnodes | yardstick | time ratio | processor ratio "
              "| rollnodes peak | yardstick peak | memory ratio |")
        print("|---:|---:|---:|---:|---:|---:|---:|---:|")
        for row in rows:
            y = row["yardstick"]
            print(f"| {row['n']:,} | {row['rollnodes']['wall'] * 1000:,.1f} ms "
                  f"| {y['wall'] * 1000:,.1f} ms | {y['time']:.2f} | {y['cpu']:.2f} "
                  f"| {row['rollnodes']['peak'] / 1024:,.1f} MiB | {y['peak'] / 1024:,.1f} MiB "
                  f"| {y['memory']:.2f} |")
        if args.svg:
            write_svg(args.svg, rows)
            print(f"\nwrote {args.svg}")

        if ENDS_SIZE in sizes and not args.no_ends:
            plain = os.path.join(scratch, "plain.txt")
            ends = os.path.join(scratch, "ends.txt")
            make_session(b, plain, ENDS_SIZE)
            make_session(b, ends, ENDS_SIZE, "ends")
            for path in args.baseline:
                if not same_bytes(rollnodes, path, ends):
                    raise SystemExit(f"N={ENDS_SIZE} with ends: {path} prints other bytes")
            with_them, without = [], []
            for i in range(args.runs):
                for session in (ends, plain) if i % 2 == 0 else (plain, ends):
                    (with_them if session == ends else without).append(
                        runner.run([rollnodes], session))
            print(f"\nN={ENDS_SIZE}, 1,000 appends at 0 and below and 1,000 deletes that "
                  f"find no node: rollnodes {median_of(with_them, 0) * 1000:.1f}ms with them, "
                  f"{median_of(without, 0) * 1000:.1f}ms without, "
                  f"ratio {median_ratio(with_them, without, 0):.2f}", flush=True)
            os.remove(plain)
            os.remove(ends)

        session = os.path.join(scratch, "session.txt")
        make_session(b, session, ONE_LINE_SIZE)
        one_line = os.path.join(scratch, "one-line.txt")
        with open(session, "rb") as src, open(one_line, "wb") as dst:
            dst.write(src.read().replace(b"\n", b" ").rstrip() + b"\n")
        _, _, line_peak = runner.run([rollnodes], one_line)
        _, _, lines_peak = runner.run([rollnodes], session)
        print(f"N={ONE_LINE_SIZE} on one line of {os.path.getsize(one_line)} bytes: "
              f"rollnodes peak RSS {line_peak / 1024:.1f}MiB "
              f"({lines_peak / 1024:.1f}MiB a number a line)")


if __name__ == "__main__":
    main()
