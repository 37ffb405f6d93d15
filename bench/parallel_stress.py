#!/usr/bin/env python3
"""Many short searches with several processes, stopped at random times, to catch hangs and lost
stops in the parallel search.

Usage:
    bench/parallel_stress.py ENGINE COUNT [--threads 2,3,4,8] [--seed N] [--bound 30]
                             [--option true|false|random]

Each of COUNT searches takes a position from a fixed list (middlegames, small endgames, a mated
side, a mate in one), a "go depth", "go movetime" or "go infinite", and often a "stop" after a
random delay; now and then a "ucinewgame" or a new Threads count (from --threads) comes first,
and "Split in helpers" is set before each search (--option; random: either, each time). Every go
must get exactly one bestmove, a legal one (checked against "perft 1"), within --bound seconds,
and an "isready" after it must be answered with nothing else, with every helper process still
running (on Linux, where /proc shows them, once it has seen them); the first failure is printed and
the run ends with status 1. At the end it prints the number of searches, how many were stopped,
and the longest time from a "stop" to its bestmove. A debug build (asserts, sanitizers) makes a
good ENGINE too; the searches are short, so oversubscribed processors are fine.
"""
import argparse
import os
import queue
import random
import subprocess
import sys
import threading
import time

FENS = [
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1B1PPP/R2QKB1R w KQ - 4 8",
    "2r2rk1/pp1bqppp/2n1pn2/3p4/3P4/2PBPN2/P1Q2PPP/R1B2RK1 w - - 5 13",
    "3r1rk1/p1q2ppp/1pn1pn2/2b5/2P5/P1N1PN2/1PQ1BPPP/3R1RK1 b - - 2 16",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "4r1k1/5ppp/8/8/8/8/5PPP/2R3K1 w - - 0 1",
    "8/8/8/4k3/8/8/8/KQ6 w - - 0 1",
    "8/8/8/4k3/8/8/8/KR6 w - - 0 1",
    "8/8/8/4k3/8/8/4P3/4K3 w - - 0 1",
    "7k/8/7K/7P/8/8/8/5B2 w - - 0 1",
    "r1bqkb1r/pppp1Qpp/2n2n2/4p3/2B1P3/8/PPPP1PPP/RNB1K1NR b KQkq - 0 4",  # mated
    "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1",  # mate in 1
    "r1b1kb1r/pppp1ppp/5q2/4n3/3KP3/2N3PN/PPP4P/R1BQ1B1R b kq - 0 1",
    "8/8/1p6/1P1k4/3P4/4K3/8/8 w - - 0 1",
]


def helpers_of(pid):
    """The running helper processes of the engine whose first process is pid (Linux /proc)."""
    marker = f" child {pid} "
    n = 0
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                cmdline = f.read().replace(b"\0", b" ").decode(errors="replace")
            with open(f"/proc/{entry}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            continue
        if marker in cmdline and state != "Z":
            n += 1
    return n


class Engine:
    def __init__(self, path):
        self.p = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  text=True, bufsize=1)
        self.q = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.p.stdout:
            self.q.put(line.rstrip("\n"))
        self.q.put(None)

    def send(self, s):
        self.p.stdin.write(s + "\n")
        self.p.stdin.flush()

    def until(self, pred, bound):
        end = time.time() + bound
        lines = []
        while True:
            left = end - time.time()
            if left <= 0:
                return None, lines
            try:
                line = self.q.get(timeout=left)
            except queue.Empty:
                return None, lines
            if line is None:
                raise RuntimeError("engine ended")
            lines.append(line)
            if pred(line):
                return line, lines


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("engine")
    ap.add_argument("count", type=int)
    ap.add_argument("--threads", default="2,3,4,8")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--bound", type=float, default=30)
    ap.add_argument("--option", default="random", help="true, false or random")
    a = ap.parse_args()
    rnd = random.Random(a.seed)
    threads = [int(t) for t in a.threads.split(",")]
    e = Engine(a.engine)
    e.send("uci")
    e.until(lambda l: l == "uciok", 30)
    current = None
    counting = False
    stats = {"stopped": 0, "done": 0, "max_stop_ms": 0}
    for i in range(a.count):
        if current is None or rnd.random() < 0.08:
            current = rnd.choice(threads)
            e.send(f"setoption name Threads value {current}")
        if a.option == "random":
            e.send(f"setoption name Split in helpers value {rnd.choice(['true', 'false'])}")
        else:
            e.send(f"setoption name Split in helpers value {a.option}")
        if rnd.random() < 0.2:
            e.send("ucinewgame")
        fen = rnd.choice(FENS)
        e.send(f"position fen {fen}")
        e.send("perft 1")
        _, lines = e.until(lambda l: l.startswith("Nodes searched"), 30)
        legal = {l.split(":")[0] for l in lines
                 if l.count(":") == 1 and len(l.split(":")[0]) in (4, 5)}
        kind = rnd.random()
        if kind < 0.4:
            go = f"go depth {rnd.randint(6, 16)}"
        elif kind < 0.7:
            go = f"go movetime {rnd.randint(20, 400)}"
        else:
            go = "go infinite"
        e.send(go)
        stop_after = rnd.uniform(0.0, 0.6) if kind >= 0.7 or rnd.random() < 0.5 else None
        if stop_after is not None:
            line, lines = e.until(lambda l: l.startswith("bestmove"), stop_after)
            if line is None:
                ts = time.time()
                e.send("stop")
                line, more = e.until(lambda l: l.startswith("bestmove"), a.bound)
                lines += more
                if line is not None:
                    stats["stopped"] += 1
                    stop_ms = int((time.time() - ts) * 1000)
                    stats["max_stop_ms"] = max(stats["max_stop_ms"], stop_ms)
        else:
            line, lines = e.until(lambda l: l.startswith("bestmove"), a.bound)
        if line is None:
            print(f"HANG #{i}: threads {current} {fen} {go}", flush=True)
            sys.exit(1)
        best = line.split()[1]
        if legal and best not in legal:
            print(f"ILLEGAL #{i}: {best} threads {current} {fen} {go}", flush=True)
            sys.exit(1)
        if not legal and best != "0000":
            print(f"NO MOVE EXPECTED #{i}: {line} {fen}", flush=True)
            sys.exit(1)
        e.send("isready")
        _, after = e.until(lambda l: l == "readyok", a.bound)
        if not after or after[-1] != "readyok":
            print(f"NO READYOK #{i}", flush=True)
            sys.exit(1)
        # A helper that died (a crash, a failed assert: its output goes nowhere) leaves the
        # others searching; count them, once they have been seen (an engine behind a wrapper,
        # wine for instance, shows none).
        helpers = helpers_of(e.p.pid) if os.path.isdir("/proc/self") else 0
        counting = counting or (current > 1 and helpers == current - 1)
        if counting and helpers != current - 1:
            print(f"HELPERS #{i}: {helpers} of {current - 1} {fen} {go}", flush=True)
            sys.exit(1)
        extra = [l for l in after if l.startswith("bestmove")]
        if extra:
            print(f"EXTRA BESTMOVE #{i}: {extra} {fen} {go}", flush=True)
            sys.exit(1)
        stats["done"] += 1
    e.send("quit")
    e.p.wait(timeout=10)
    print(f"ok {stats}", flush=True)


if __name__ == "__main__":
    main()
