#!/usr/bin/env python3
"""Time and nodes to a fixed depth in small endgames, by number of engine processes.

Usage:
    bench/endgame_blowups.py [--engine build/velk] [--threads 1,2,4,8] [--cpus 8-11]
                             [--runs 5] [--hash 16] [--limit 60] [--only KQK,KRK]
                             [--option "Split in helpers=false" ...] [--mirror]

Small endgames have tiny trees that the processes share through the hash; a search with
helpers must not take many times longer than one without. Every position is searched from an
empty hash ("ucinewgame") to its depth (chosen so that one process takes about half a second
on an idle processor), --runs times with each thread count. The table shows per position and
thread count the median and the largest time and node count, and the largest time as a
multiple of the median time of the first thread count; a search still running after --limit
seconds is stopped and counted with the time it had (shown with '>').

--option NAME=VALUE sets a UCI option before the searches (repeatable). --mirror adds each
endgame with its files mirrored (name ending in '~'): the same play, only the generators' move
order differs, so the two lines of one process show how much its tree depends on that order
alone.

The last lines give, per thread count after the first, the largest time of any endgame as a
multiple of that endgame's median time with the first count, and the same for node counts.

Give the engine a fixed processor set (--cpus) with at least as many processors as the largest
count. On a loaded machine the node counts say more than the seconds.
"""
import argparse
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from parallel_speedup import Engine, parse_cpus  # noqa: E402

ENDGAMES = [
    ("KQK", "8/8/8/4k3/8/8/8/KQ6 w - - 0 1", 16),
    ("KRK", "8/8/8/4k3/8/8/8/KR6 w - - 0 1", 20),
    ("KBNK", "8/8/8/4k3/8/8/8/KBN5 w - - 0 1", 19),
    ("KPK", "8/8/8/4k3/8/8/4P3/4K3 w - - 0 1", 28),
    ("dead draw", "7k/8/7K/7P/8/8/8/5B2 w - - 0 1", 15),
]


def mirrored(fen):
    """The FEN with files a and h swapped (board field only: castling and en passant are '-')."""
    board, rest = fen.split(" ", 1)
    assert rest.split()[1:3] == ["-", "-"], "mirroring needs no castling or en passant"
    return "/".join(rank[::-1] for rank in board.split("/")) + " " + rest


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--engine", default="build/velk")
    ap.add_argument("--threads", default="1,2,4,8", help="comma-separated process counts")
    ap.add_argument("--cpus", default="", help="processor set, e.g. 8-11 (default: inherited)")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--hash", type=int, default=16, help="MiB")
    ap.add_argument("--limit", type=float, default=60, help="seconds before a search is stopped")
    ap.add_argument("--only", default="", help="comma-separated names of the endgames to run")
    ap.add_argument("--depth", type=int, default=0, help="one depth for every endgame")
    ap.add_argument("--option", action="append", default=[], help="NAME=VALUE, repeatable")
    ap.add_argument("--mirror", action="store_true", help="also the file-mirrored endgames")
    args = ap.parse_args()
    counts = [int(t) for t in args.threads.split(",")]
    cpus = parse_cpus(args.cpus) if args.cpus else None
    chosen = [e for e in ENDGAMES if not args.only or e[0] in args.only.split(",")]
    if args.mirror:
        chosen = [m for name, fen, depth in chosen
                  for m in ((name, fen, depth), (name + "~", mirrored(fen), depth))]
    if cpus and max(counts) > len(cpus):
        print(f"warning: {len(cpus)} processors for up to {max(counts)} processes",
              file=sys.stderr)
    print(f"engine {args.engine}, processors {args.cpus or 'inherited'}, {args.runs} runs, "
          f"Hash {args.hash}", flush=True)

    # results[name][threads] = list of (seconds, nodes, finished)
    results = {name: {} for name, _, _ in chosen}
    for run in range(args.runs):
        for threads in counts:
            engine = Engine(args.engine, threads, args.hash, cpus, args.option)
            for name, fen, depth in chosen:
                t, n, done = engine.search(fen, args.depth or depth, args.limit)
                results[name].setdefault(threads, []).append((t, n, done))
                print(f"run {run + 1} threads {engine.threads} {name}: {'' if done else '>'}"
                      f"{t:.2f} s, {n} nodes", flush=True)
            engine.close()

    # worst[threads] = (largest time ratio, largest node ratio) over the endgames
    worst = {threads: (0.0, 0.0) for threads in counts[1:]}
    print(f"\n{'endgame':<10} {'depth':>5} {'threads':>7} {'median s':>9} {'max s':>9} "
          f"{'median nodes':>13} {'max nodes':>11} {'max/base':>9}")
    for name, _, depth in chosen:
        base = statistics.median(t for t, _, _ in results[name][counts[0]])
        base_nodes = statistics.median(n for _, n, _ in results[name][counts[0]])
        for threads in counts:
            runs = results[name][threads]
            longest = max(runs)
            ratio = longest[0] / base
            if threads != counts[0]:
                node_ratio = max(n for _, n, _ in runs) / max(base_nodes, 1)
                worst[threads] = (max(worst[threads][0], ratio),
                                  max(worst[threads][1], node_ratio))
            print(f"{name:<10} {args.depth or depth:>5} {threads:>7} "
                  f"{statistics.median(t for t, _, _ in runs):>9.2f} "
                  f"{('' if longest[2] else '>') + format(longest[0], '.2f'):>9} "
                  f"{statistics.median(n for _, n, _ in runs):>13.0f} "
                  f"{max(n for _, n, _ in runs):>11} {ratio:>9.2f}")
    print()
    for threads, (ratio, node_ratio) in worst.items():
        print(f"threads {threads}: worst/median ratio {ratio:.2f} (time), {node_ratio:.2f} (nodes),"
              f" against {counts[0]}")


if __name__ == "__main__":
    main()
