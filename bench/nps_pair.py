#!/usr/bin/env python3
"""Speed ratio of two builds: alternating `bench` runs of each on one pinned processor.

Usage: bench/nps_pair.py NEW OLD [--cpu 13] [--pairs 6] [--depth 11]

NEW and OLD are commands, split like a shell line, so a Windows build can be run as
"wine build-win32/velk.exe" (set WINEPREFIX to a prefix of your own). Each pair runs NEW, then
OLD, pinned to the same processor with taskset; the ratio of a pair is NEW's nodes per second
over OLD's. The script prints every pair, then the median and the range of the ratios, and
refuses to compare two builds whose node counts differ (they would not search the same tree).
"""
import argparse
import re
import shlex
import statistics
import subprocess
import sys


def run_bench(command, cpu, depth):
    """Nodes and nodes per second of one `bench` run of `command`."""
    argv = ["taskset", "-c", str(cpu)] + shlex.split(command) + ["bench", str(depth)]
    out = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                         check=True).stdout
    nodes = re.search(r"^Nodes searched\s*:\s*(\d+)", out, re.M)
    nps = re.search(r"^Nodes/second\s*:\s*(\d+)", out, re.M)
    if not nodes or not nps:
        sys.exit(f"no bench result from {command!r}:\n{out}")
    return int(nodes.group(1)), int(nps.group(1))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("new")
    ap.add_argument("old")
    ap.add_argument("--cpu", type=int, default=13, help="processor both builds are pinned to")
    ap.add_argument("--pairs", type=int, default=6)
    ap.add_argument("--depth", type=int, default=11)
    args = ap.parse_args()

    ratios, new_rates, old_rates = [], [], []
    for i in range(args.pairs):
        new_nodes, new_nps = run_bench(args.new, args.cpu, args.depth)
        old_nodes, old_nps = run_bench(args.old, args.cpu, args.depth)
        if new_nodes != old_nodes:
            sys.exit(f"node counts differ: new {new_nodes}, old {old_nodes}")
        ratios.append(new_nps / old_nps)
        new_rates.append(new_nps)
        old_rates.append(old_nps)
        print(f"pair {i + 1}: new {new_nps} old {old_nps} ratio {ratios[-1]:.4f}", flush=True)
    print(f"nodes {new_nodes}; new median {statistics.median(new_rates):.0f} nps, "
          f"old median {statistics.median(old_rates):.0f} nps")
    print(f"ratio new/old: median {statistics.median(ratios):.4f}, "
          f"range {min(ratios):.4f} .. {max(ratios):.4f} over {len(ratios)} pairs")


if __name__ == "__main__":
    main()
