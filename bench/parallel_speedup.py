#!/usr/bin/env python3
"""Time to a fixed depth and node rate with 1, 2, 4 and 8 engine processes.

Usage: bench/parallel_speedup.py [--engine build/velk] [--depth 16] [--runs 2] [--threads 1,2,4,8]

Each position is searched from an empty hash ("ucinewgame") to the given depth; the time is
measured from "go" to "bestmove". Speed-ups are relative to the first thread count.
"""
import argparse
import statistics
import subprocess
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


class Engine:
    def __init__(self, path, threads):
        self.p = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.send(f"setoption name Threads value {threads}")
        self.send("isready")
        self.wait("readyok")

    def send(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()

    def wait(self, prefix):
        lines = []
        while True:
            line = self.p.stdout.readline()
            if not line:
                raise RuntimeError("engine ended")
            lines.append(line.strip())
            if line.startswith(prefix):
                return lines

    def search(self, fen, depth):
        self.send("ucinewgame")
        self.send(f"position fen {fen}")
        self.send("isready")
        self.wait("readyok")
        start = time.monotonic()
        self.send(f"go depth {depth}")
        lines = self.wait("bestmove")
        elapsed = time.monotonic() - start
        nodes = 0
        for line in lines:
            if line.startswith("info nodes"):
                nodes = int(line.split()[2])
        return elapsed, nodes

    def close(self):
        self.send("quit")
        self.p.wait(timeout=10)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--engine", default="build/velk")
    ap.add_argument("--depth", type=int, default=16)
    ap.add_argument("--runs", type=int, default=2)
    ap.add_argument("--threads", default="1,2,4,8")
    args = ap.parse_args()
    counts = [int(t) for t in args.threads.split(",")]
    results = {}
    for run in range(args.runs):
        for threads in counts:
            engine = Engine(args.engine, threads)
            total_time, total_nodes = 0.0, 0
            for fen in POSITIONS:
                t, n = engine.search(fen, args.depth)
                total_time += t
                total_nodes += n
            engine.close()
            results.setdefault(threads, []).append((total_time, total_nodes))
            print(f"run {run + 1} threads {threads}: {total_time:.2f} s, {total_nodes} nodes, "
                  f"{total_nodes / total_time / 1e6:.2f} Mnodes/s", flush=True)
    base = statistics.median(t for t, _ in results[counts[0]])
    base_nps = statistics.median(n / t for t, n in results[counts[0]])
    print(f"\n{'threads':>7} {'time s':>8} {'speed-up':>9} {'Mnodes/s':>9} {'nps ratio':>9}")
    for threads in counts:
        t = statistics.median(t for t, _ in results[threads])
        nps = statistics.median(n / t for t, n in results[threads])
        print(f"{threads:>7} {t:>8.2f} {base / t:>9.2f} {nps / 1e6:>9.2f} {nps / base_nps:>9.2f}")


if __name__ == "__main__":
    main()
