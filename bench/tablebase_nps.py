#!/usr/bin/env python3
"""Search speed on endgame positions with and without Syzygy tables.

Usage: bench/tablebase_nps.py [--engine build/velk] [--tables ../shared/syzygy] [--depth 18]
                              [--runs 5] [--cpu 0]

Each position (three to six pieces, most a capture or two away from the tables) is searched to
the given depth from an empty hash with one process, once with SyzygyPath set and once without,
alternating, on one processor. Prints the nodes per second of every pass and the median ratio
with tables / without with its range over the runs, and the probes per node.
"""
import argparse
import os
import statistics
import subprocess

POSITIONS = [
    "1n2k3/8/8/3r4/8/8/8/3QK3 w - - 0 1",       # KQvKRN
    "8/8/4k3/8/2r5/8/3PK3/4R3 w - - 0 1",       # KRPvKR
    "8/5k2/8/3p4/3P4/4K3/5N2/8 w - - 0 1",      # KNPvKP
    "8/8/8/3k4/8/3B4/2PK4/6n1 w - - 0 1",       # KBPvKN
    "8/2k5/8/1p6/1P6/2K5/8/7q w - - 0 1",       # KPvKQP
    "8/8/3k4/2p5/2P1N3/3K4/8/6b1 b - - 0 1",    # KNPvKBP
    "8/8/8/4k3/8/8/8/KR6 w - - 0 1",            # KRvK
    "8/8/8/2k5/8/8/r7/3QK3 w - - 0 1",          # KQvKR
]


class Engine:
    def __init__(self, path, cpu):
        self.p = subprocess.Popen(["taskset", "-c", str(cpu), path], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True, bufsize=1)
        self.send("setoption name Threads value 1")

    def send(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()

    def until(self, prefix):
        lines = []
        while True:
            line = self.p.stdout.readline()
            if not line:
                raise EOFError("the engine ended")
            lines.append(line.rstrip("\n"))
            if line.startswith(prefix):
                return lines

    def search(self, fen, depth):
        """Nodes, milliseconds and tbhits of one search."""
        self.send("ucinewgame")
        self.send("position fen " + fen)
        self.send("go depth %d" % depth)
        nodes = ms = hits = 0
        for line in self.until("bestmove"):
            words = line.split()
            if words[:2] == ["info", "depth"] and "time" in words:
                ms = int(words[words.index("time") + 1])
            if words[:2] == ["info", "nodes"]:
                nodes = int(words[2])
                if "tbhits" in words:
                    hits = int(words[words.index("tbhits") + 1])
        return nodes, ms, hits

    def quit(self):
        self.send("quit")
        self.p.wait()


def one_pass(args, with_tables):
    import time
    e = Engine(args.engine, args.cpu)
    e.send("setoption name SyzygyPath value " + (args.tables if with_tables else "<empty>"))
    e.send("isready")
    e.until("readyok")
    nodes = hits = 0
    elapsed = 0.0
    for fen in POSITIONS:
        start = time.monotonic()
        n, _, h = e.search(fen, args.depth)
        elapsed += time.monotonic() - start
        nodes += n
        hits += h
    e.quit()
    return nodes / elapsed, nodes, hits


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--engine", default="build/velk")
    parser.add_argument("--tables", default=os.path.realpath("../shared/syzygy"))
    parser.add_argument("--depth", type=int, default=18)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--cpu", type=int, default=0)
    args = parser.parse_args()
    ratios = []
    for run in range(args.runs):
        with_nps, with_nodes, hits = one_pass(args, True)
        without_nps, without_nodes, _ = one_pass(args, False)
        ratios.append(with_nps / without_nps)
        print("run %d: with tables %.0f nps (%d nodes, %d tbhits), without %.0f nps (%d nodes)"
              % (run + 1, with_nps, with_nodes, hits, without_nps, without_nodes), flush=True)
    print("nps with / without tables: median %.3f, range %.3f .. %.3f; %.4f probes per node"
          % (statistics.median(ratios), min(ratios), max(ratios), hits / with_nodes))


if __name__ == "__main__":
    main()
