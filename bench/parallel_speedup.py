#!/usr/bin/env python3
"""Time to a fixed depth and node rate of the parallel search, by number of engine processes.

Usage:
    bench/parallel_speedup.py [--engine build/velk] [--threads 1,2,4,8] [--cpus 7-12]
                              [--depth 18] [--runs 3] [--hash 64]
                              [--option "Split in helpers=false" ...]
                              [--draw-depth 15] [--draw-limit 120] [--csv FILE]

Every position is searched from an empty hash ("ucinewgame") to the given depth, and the time
is taken from "go" to "bestmove"; the nodes are those of the last info line that counts them. A
run searches every position once with every thread count (in the order given, so that a drift of
the machine touches all counts alike); the table shows, per thread count, the median over the
runs of the summed time and of the node rate, and the speed-ups against the first count.

The dead draw 7k/8/7K/7P/8/8/8/5B2 w (a wrong-coloured bishop) is timed apart, to
--draw-depth, because its tree grows very unevenly; a search still running after
--draw-limit seconds is stopped and shown as such. --draw-depth 0 leaves it out.

--option NAME=VALUE sets a UCI option before the searches (repeatable), for instance to compare
"Split in helpers" off with the default in one build.

--csv FILE writes the table's rows (threads, time, speed-up, node rate, node-rate ratio) as
comma-separated values, for bench/scaling_plot.py.

--cpus is the processor set the engine is started on (Linux: the engine pins its processes
inside the affinity mask it inherits). Give it at least as many processors as the largest
thread count: the engine offers no more processes than it has processors.
"""
import argparse
import os
import statistics
import subprocess
import sys
import threading
import time

POSITIONS = [
    "rnbqkb1r/pp1p1ppp/4pn2/2p5/2PP4/5N2/PP2PPPP/RNBQKB1R w KQkq - 0 4",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1B1PPP/R2QKB1R w KQ - 4 8",
    "2r2rk1/pp1bqppp/2n1pn2/3p4/3P4/2PBPN2/P1Q2PPP/R1B2RK1 w - - 5 13",
    "r2q1rk1/1b1nbppp/pp1ppn2/8/2PNP3/2N1BP2/PP1QB1PP/R4RK1 w - - 0 12",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "4r1k1/5ppp/8/8/8/8/5PPP/2R3K1 w - - 0 1",
]
DEAD_DRAW = "7k/8/7K/7P/8/8/8/5B2 w - - 0 1"


def parse_cpus(text):
    """'7-12' or '0,2,4-6' -> sorted list of processor numbers."""
    cpus = set()
    for part in text.split(","):
        if "-" in part:
            lo, hi = part.split("-")
            cpus.update(range(int(lo), int(hi) + 1))
        elif part:
            cpus.add(int(part))
    return sorted(cpus)


class Engine:
    def __init__(self, path, threads, hash_mib, cpus, options=()):
        pin = (lambda: os.sched_setaffinity(0, cpus)) if cpus else None
        self.p = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  text=True, bufsize=1, preexec_fn=pin)
        self.send("uci")
        lines = self.wait("uciok", 30)
        self.threads_max = threads
        for line in lines:
            words = line.split()
            if "Threads" in words and "max" in words:
                self.threads_max = int(words[words.index("max") + 1])
        self.threads = min(threads, self.threads_max)
        self.send(f"setoption name Hash value {hash_mib}")
        self.send(f"setoption name Threads value {self.threads}")
        for option in options:
            name, _, value = option.partition("=")
            self.send(f"setoption name {name} value {value}")
        self.send("isready")
        self.wait("readyok", 60)

    def send(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()

    def wait(self, prefix, timeout):
        """Lines up to the one starting with prefix; kills the engine after timeout seconds."""
        timer = threading.Timer(timeout, self.p.kill)
        timer.start()
        try:
            lines = []
            for line in self.p.stdout:
                lines.append(line.strip())
                if line.startswith(prefix):
                    return lines
            raise RuntimeError(f"engine ended while waiting for {prefix!r}")
        finally:
            timer.cancel()

    def search(self, fen, depth, limit):
        """(seconds, nodes, finished) of one search from an empty hash."""
        self.send("ucinewgame")
        self.send(f"position fen {fen}")
        self.send("isready")
        self.wait("readyok", 60)
        stopper = threading.Timer(limit, self.send, ["stop"]) if limit else None
        start = time.monotonic()
        self.send(f"go depth {depth}")
        if stopper:
            stopper.start()
        try:
            lines = self.wait("bestmove", (limit or 3600) + 60)
        finally:
            if stopper:
                stopper.cancel()
        elapsed = time.monotonic() - start
        # The last info line that counts nodes: the final one or, after a stop, the last sent.
        nodes = 0
        for line in lines:
            words = line.split()
            if words[:1] == ["info"] and "nodes" in words[:-1]:
                nodes = int(words[words.index("nodes") + 1])
        return elapsed, nodes, not limit or elapsed < limit

    def close(self):
        self.send("quit")
        try:
            self.p.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.p.kill()


def label(threads, actual):
    """The thread count asked for, and the one the engine ran with when that is fewer."""
    return str(threads) if actual.get(threads, threads) == threads else f"{threads}->{actual[threads]}"


def table(title, counts, results, actual, csv_path=""):
    """results[threads] = list of (seconds, nodes) per run."""
    base_t = statistics.median(t for t, _ in results[counts[0]])
    base_nps = statistics.median(n / t for t, n in results[counts[0]])
    print(f"\n{title}")
    print(f"{'threads':>7} {'time s':>8} {'range s':>15} {'speed-up':>9} {'Mnodes/s':>9} "
          f"{'nps ratio':>9}")
    rows = []
    for threads in counts:
        times = [t for t, _ in results[threads]]
        t = statistics.median(times)
        nps = statistics.median(n / t for t, n in results[threads])
        spread = f"{min(times):.2f}-{max(times):.2f}"
        print(f"{label(threads, actual):>7} {t:>8.2f} {spread:>15} {base_t / t:>9.2f} {nps / 1e6:>9.2f} "
              f"{nps / base_nps:>9.2f}")
        rows.append(f"{actual.get(threads, threads)},{t:.3f},{base_t / t:.3f},{nps / 1e6:.3f},"
                    f"{nps / base_nps:.3f}")
    if csv_path:
        with open(csv_path, "w") as out:
            out.write("threads,time_s,speedup,mnps,nps_ratio\n" + "\n".join(rows) + "\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--engine", default="build/velk")
    ap.add_argument("--threads", default="1,2,4,8", help="comma-separated process counts")
    ap.add_argument("--cpus", default="", help="processor set, e.g. 7-12 (default: inherited)")
    ap.add_argument("--depth", type=int, default=18)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--hash", type=int, default=64, help="MiB")
    ap.add_argument("--option", action="append", default=[], help="NAME=VALUE, repeatable")
    ap.add_argument("--draw-depth", type=int, default=15)
    ap.add_argument("--draw-limit", type=float, default=120, help="seconds")
    ap.add_argument("--csv", default="", help="file for the table's rows")
    args = ap.parse_args()
    counts = [int(t) for t in args.threads.split(",")]
    cpus = parse_cpus(args.cpus) if args.cpus else sorted(os.sched_getaffinity(0))
    if max(counts) > len(cpus):
        print(f"warning: {len(cpus)} processors for up to {max(counts)} processes",
              file=sys.stderr)
    print(f"engine {args.engine}, processors {','.join(map(str, cpus))}, depth {args.depth}, "
          f"{len(POSITIONS)} positions, {args.runs} runs, Hash {args.hash}", flush=True)

    results, draw, actual = {}, {}, {}
    for run in range(args.runs):
        for threads in counts:
            engine = Engine(args.engine, threads, args.hash, cpus if args.cpus else None,
                            args.option)
            actual[threads] = engine.threads
            if engine.threads != threads:
                print(f"warning: the engine offers at most {engine.threads_max} processes",
                      file=sys.stderr)
            total_t, total_n = 0.0, 0
            for fen in POSITIONS:
                t, n, _ = engine.search(fen, args.depth, 0)
                total_t += t
                total_n += n
            results.setdefault(threads, []).append((total_t, total_n))
            line = (f"run {run + 1} threads {threads}: {total_t:.2f} s, {total_n} nodes, "
                    f"{total_n / total_t / 1e6:.2f} Mnodes/s")
            if args.draw_depth:
                t, n, done = engine.search(DEAD_DRAW, args.draw_depth, args.draw_limit)
                draw.setdefault(threads, []).append((t, n, done))
                line += f"; dead draw {t:.2f} s{'' if done else ' (stopped)'}, {n} nodes"
            engine.close()
            print(line, flush=True)

    table(f"Middlegame positions, depth {args.depth}", counts, results, actual,
          args.csv)
    if args.draw_depth:
        print(f"\nDead draw {DEAD_DRAW}, depth {args.draw_depth} "
              f"(time per run; '>' stopped at the limit)")
        for threads in counts:
            runs = " ".join(f"{'' if done else '>'}{t:.2f}" for t, _, done in draw[threads])
            ordered = sorted(draw[threads])
            t, _, done = ordered[(len(ordered) - 1) // 2]
            print(f"{label(threads, actual):>7} median {'' if done else '>'}{t:.2f} s   runs {runs}")


if __name__ == "__main__":
    main()
