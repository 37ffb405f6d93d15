#!/usr/bin/env python3
"""Speed ratio of two builds: alternating `bench` runs of each on one pinned processor.

Usage: bench/nps_pair.py NEW OLD [--cpu 13] [--pairs 6] [--depth 11]

NEW and OLD are commands, split like a shell line, so a Windows build can be run as
"wine build-win32/velk.exe" (set WINEPREFIX to a prefix of your own). Each pair runs NEW, then
OLD, pinned to the same processor with taskset; the ratio of a pair is NEW's nodes per second
over OLD's. The script prints every pair, then the median and the range of the ratios, and
refuses to compare two builds whose node counts differ (they would not search the same tree).

--cpu 13,14 runs a series of pairs on each listed processor at the same time and pools their
ratios: twice the pairs in the same time, each pair still on one processor.
"""
import argparse
import re
import shlex
import statistics
import subprocess
import sys
import threading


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


def pair_series(args, cpu, results, failures, lock):
    try:
        for _ in range(args.pairs):
            new_nodes, new_nps = run_bench(args.new, cpu, args.depth)
            old_nodes, old_nps = run_bench(args.old, cpu, args.depth)
            with lock:
                results.append((new_nodes, new_nps, old_nodes, old_nps))
                print(f"cpu {cpu} pair {len(results)}: new {new_nps} old {old_nps} "
                      f"ratio {new_nps / old_nps:.4f}", flush=True)
    except (SystemExit, subprocess.CalledProcessError) as e:
        failures.append(str(e))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("new")
    ap.add_argument("old")
    ap.add_argument("--cpu", default="13", help="processor(s) the pairs are pinned to: 13 or 13,14")
    ap.add_argument("--pairs", type=int, default=6, help="pairs per processor")
    ap.add_argument("--depth", type=int, default=11)
    args = ap.parse_args()

    results, failures, lock = [], [], threading.Lock()
    series = [threading.Thread(target=pair_series, args=(args, int(cpu), results, failures, lock))
              for cpu in args.cpu.split(",")]
    for t in series:
        t.start()
    for t in series:
        t.join()
    if failures:
        sys.exit("\n".join(failures))
    for new_nodes, _, old_nodes, _ in results:
        if new_nodes != old_nodes:
            sys.exit(f"node counts differ: new {new_nodes}, old {old_nodes}")
    ratios = [new_nps / old_nps for _, new_nps, _, old_nps in results]
    print(f"nodes {results[0][0]}; new median {statistics.median(r[1] for r in results):.0f} nps, "
          f"old median {statistics.median(r[3] for r in results):.0f} nps")
    print(f"ratio new/old: median {statistics.median(ratios):.4f}, "
          f"range {min(ratios):.4f} .. {max(ratios):.4f} over {len(ratios)} pairs")
    # Other work on the machine only ever slows a run down, so the fastest run of each build is
    # the least disturbed one.
    print(f"fastest runs: new {max(r[1] for r in results)} nps, old {max(r[3] for r in results)} "
          f"nps, ratio {max(r[1] for r in results) / max(r[3] for r in results):.4f}")


if __name__ == "__main__":
    main()
