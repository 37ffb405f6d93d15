#!/usr/bin/env python3
"""Start-up time and memory of the engine, as an interface meets them.

Usage: bench/startup_memory.py [--engine build/velk] [--threads N] [--runs 5] [--cpus 0-6]
                               [--go "movetime 5000"]

Each run starts the engine (under `taskset -c CPUS` when given, which also sets the default
number of processes), sends "uci" at once and times the "uciok" line, then "isready" and the
"readyok" line (both from the start). With --threads the option is set after "uciok" and the
"readyok" that follows it is timed as well: the engine restarts its processes for it. After that
the proportional set size (PSS) of the first process and of every child it started is read from
/proc/<pid>/smaps_rollup, summed, and the engine is told to quit; with --go the memory is read
after a search from the start position with these limits (until "bestmove"), when the tables a
search touches have been touched. The script prints the median times and memory over the runs.
"""
import argparse
import os
import statistics
import subprocess
import time


def children_of(pid):
    """Every process whose parent is `pid` (the engine's children)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            found.append(int(entry))
    return found


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def wait_for(engine, prefix, start):
    while True:
        line = engine.stdout.readline()
        if not line:
            raise RuntimeError("engine ended")
        if line.startswith(prefix):
            return (time.monotonic() - start) * 1000


def run_once(args):
    argv = ([] if not args.cpus else ["taskset", "-c", args.cpus]) + [args.engine]
    start = time.monotonic()
    engine = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                              bufsize=1)
    engine.stdin.write("uci\n")
    engine.stdin.flush()
    uciok = wait_for(engine, "uciok", start)
    engine.stdin.write("isready\n")
    engine.stdin.flush()
    readyok = wait_for(engine, "readyok", start)
    restart = None
    if args.threads:
        begin = time.monotonic()
        engine.stdin.write(f"setoption name Threads value {args.threads}\nisready\n")
        engine.stdin.flush()
        restart = wait_for(engine, "readyok", begin)
    if args.go:
        engine.stdin.write(f"position startpos\ngo {args.go}\n")
        engine.stdin.flush()
        wait_for(engine, "bestmove", start)
    # Let the children finish their own start-up (or search) before their memory is read.
    time.sleep(args.settle)
    pids = [engine.pid] + children_of(engine.pid)
    memory = [pss_kib(p) for p in pids]
    engine.stdin.write("quit\n")
    engine.stdin.flush()
    engine.wait(timeout=10)
    return uciok, readyok, restart, len(pids), sum(memory), memory[0]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--engine", default="build/velk")
    ap.add_argument("--threads", type=int, default=0, help="set Threads after uciok (0: default)")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--cpus", default="", help="taskset processor list, e.g. 0-6")
    ap.add_argument("--go", default="", help='search limits before memory is read, e.g. "depth 18"')
    ap.add_argument("--settle", type=float, default=0.5, help="seconds before memory is read")
    args = ap.parse_args()

    runs = [run_once(args) for _ in range(args.runs)]
    med = lambda i: statistics.median(r[i] for r in runs)
    print(f"processes {runs[0][3]}")
    print(f"uciok   {med(0):7.1f} ms (median of {len(runs)}; range {min(r[0] for r in runs):.1f} .. "
          f"{max(r[0] for r in runs):.1f})")
    print(f"readyok {med(1):7.1f} ms")
    if args.threads:
        print(f"restart to Threads {args.threads}: readyok after {med(2):.1f} ms")
    print(f"PSS all processes {med(4) / 1024:.1f} MiB, first process {med(5) / 1024:.1f} MiB")


if __name__ == "__main__":
    main()
