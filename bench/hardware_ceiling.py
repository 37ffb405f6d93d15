#!/usr/bin/env python3
"""How many single-process node rates the machine gives when every processor is busy.

Usage:
    bench/hardware_ceiling.py [--engine build/velk] [--cpus 0-14] [--runs 3] [--depth 13]
                              [--csv FILE]

A parallel search cannot reach a node rate of N times one process on N processors if the
processors slow each other down (shared caches, memory bandwidth, turbo clocks that drop under
load). This script measures that limit: per run it times `velk bench` alone on the first
processor, then one `velk bench` on each processor of the set at the same time, and compares the
summed node rate with the lone one. Lone and side-by-side runs alternate, so that a drift of the
machine touches both. It prints, per count of processors used (1, 2, 4, 8, ... and the whole
set), the median ratio over the runs; --csv writes those rows (processors, ratio) for
bench/scaling_plot.py.

Run it on an otherwise idle machine: anything else running lowers the ceiling.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from parallel_speedup import parse_cpus  # noqa: E402


def start_bench(engine, cpu, depth):
    return subprocess.Popen(["taskset", "-c", str(cpu), engine, "bench", str(depth)],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


def node_rate(proc):
    out, _ = proc.communicate()
    found = re.search(r"Nodes/second\s*:\s*(\d+)", out)
    if not found:
        sys.exit(f"no node rate in the bench output:\n{out}")
    return int(found.group(1))


def side_by_side(engine, cpus, depth):
    procs = [start_bench(engine, cpu, depth) for cpu in cpus]
    return sum(node_rate(p) for p in procs)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--engine", default="build/velk")
    ap.add_argument("--cpus", default="", help="processor set, e.g. 0-14 (default: inherited)")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--depth", type=int, default=13, help="bench depth")
    ap.add_argument("--csv", default="", help="file for the rows")
    args = ap.parse_args()
    cpus = parse_cpus(args.cpus) if args.cpus else sorted(os.sched_getaffinity(0))
    counts = sorted({c for c in (1, 2, 4, 8, 16, 32, 64) if c < len(cpus)} | {len(cpus)})
    print(f"engine {args.engine}, processors {','.join(map(str, cpus))}, bench depth "
          f"{args.depth}, {args.runs} runs", flush=True)

    ratios = {c: [] for c in counts}
    for run in range(args.runs):
        for count in counts:
            alone = side_by_side(args.engine, cpus[:1], args.depth)
            together = side_by_side(args.engine, cpus[:count], args.depth)
            ratios[count].append(together / alone)
            print(f"run {run + 1}: {count} side by side give {together / alone:.2f} times one "
                  f"({alone / 1e6:.2f} Mnodes/s alone)", flush=True)

    print(f"\n{'processors':>10} {'ratio':>7} {'range':>13}")
    for count in counts:
        r = ratios[count]
        print(f"{count:>10} {statistics.median(r):>7.2f} {min(r):>6.2f}-{max(r):.2f}")
    if args.csv:
        with open(args.csv, "w") as out:
            out.write("threads,ratio\n")
            for count in counts:
                out.write(f"{count},{statistics.median(ratios[count]):.3f}\n")


if __name__ == "__main__":
    main()
