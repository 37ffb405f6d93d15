#!/usr/bin/env python3
"""How far the mate distances Velk shows are from the truth in KQ v K and KR v K.

The truth comes from a small retrograde solver of the two endings (distance to mate with best
play by both sides). The script draws positions with White to move and a win of at least
--min-moves moves, lets the engine search each one to --depth, and prints, for every depth from
--from-depth on and every line (--multipv), the mate the last exact line of that depth shows and
the true distance of the line's first move ("7/6": shown 7, truth 6; "x": the move wins no
more, "-": no mate shown at that depth).

    python3 bench/mate_distance.py --engine build/velk [--positions 10] [--depth 20]
        [--multipv 3] [--syzygy /path/to/tables]

A shown mate shorter than the truth is a fault (the line then says SHORT); a longer one is a
mate the search has not found the shortest way to yet.
"""
import argparse
import random
import re
import subprocess
import time

FILES = "abcdefgh"


def square_name(s):
    return FILES[s % 8] + str(s // 8 + 1)


def neighbours(s):
    f, r = s % 8, s // 8
    return [(r + dr) * 8 + f + df for dr in (-1, 0, 1) for df in (-1, 0, 1)
            if (dr or df) and 0 <= f + df < 8 and 0 <= r + dr < 8]


KING = [neighbours(s) for s in range(64)]
ADJACENT = [set(KING[s]) for s in range(64)]
ROOK_DIRS = [(1, 0), (-1, 0), (0, 1), (0, -1)]
QUEEN_DIRS = ROOK_DIRS + [(1, 1), (1, -1), (-1, 1), (-1, -1)]


def rays(s, dirs):
    out = []
    for df, dr in dirs:
        ray, f, r = [], s % 8 + df, s // 8 + dr
        while 0 <= f < 8 and 0 <= r < 8:
            ray.append(r * 8 + f)
            f, r = f + df, r + dr
        out.append(ray)
    return out


def solve(dirs):
    """Plies to mate: won[i] for White to move, lost[i] for Black to move; -1 where none."""
    ray_table = [rays(s, dirs) for s in range(64)]

    def attacks(x, target, blocker):
        for ray in ray_table[x]:
            for s in ray:
                if s == target:
                    return True
                if s == blocker:
                    break
        return False

    n = 64 * 64 * 64
    won, lost, count = [-1] * n, [-1] * n, [0] * n
    frontier = []
    for wk in range(64):
        for wx in range(64):
            if wx == wk:
                continue
            for bk in range(64):
                if bk in (wk, wx) or bk in ADJACENT[wk]:
                    continue
                i = (wk * 64 + wx) * 64 + bk
                moves = 0
                for t in KING[bk]:
                    if t in ADJACENT[wk] or t == wk:
                        continue
                    if t == wx:
                        moves += wx not in ADJACENT[wk]  # takes the piece: a draw
                    elif not attacks(wx, t, wk):
                        moves += 1
                count[i] = moves
                if moves == 0 and attacks(wx, bk, wk):
                    lost[i] = 0
                    frontier.append(i)
    ply = 0
    while frontier:
        won_now = []
        for i in frontier:  # Black to move, lost in `ply`: White's moves that reach it
            wk, wx, bk = i // 4096, (i // 64) % 64, i % 64
            for k in KING[wk]:
                if k in (wx, bk) or k in ADJACENT[bk] or attacks(wx, bk, k):
                    continue
                j = (k * 64 + wx) * 64 + bk
                if won[j] < 0:
                    won[j] = ply + 1
                    won_now.append(j)
            for ray in ray_table[wx]:
                for x in ray:
                    if x in (wk, bk):
                        break
                    if attacks(x, bk, wk):
                        continue
                    j = (wk * 64 + x) * 64 + bk
                    if won[j] < 0:
                        won[j] = ply + 1
                        won_now.append(j)
        frontier = []
        for i in won_now:  # White to move, won in ply + 1: Black's moves that reach it
            wk, wx, bk = i // 4096, (i // 64) % 64, i % 64
            for b in KING[bk]:
                if b in (wk, wx) or b in ADJACENT[wk]:
                    continue
                j = (wk * 64 + wx) * 64 + b
                if lost[j] < 0:
                    count[j] -= 1
                    if count[j] == 0:
                        lost[j] = ply + 2
                        frontier.append(j)
        ply += 2
    return won, lost


def square_from(name):
    return FILES.index(name[0]) + 8 * (int(name[1]) - 1)


def fen(wk, wx, bk, piece):
    board = [["" for _ in range(8)] for _ in range(8)]
    board[wk // 8][wk % 8] = "K"
    board[wx // 8][wx % 8] = piece
    board[bk // 8][bk % 8] = "k"
    rows = []
    for r in range(7, -1, -1):
        row, empty = "", 0
        for f in range(8):
            if board[r][f]:
                row += (str(empty) if empty else "") + board[r][f]
                empty = 0
            else:
                empty += 1
        rows.append(row + (str(empty) if empty else ""))
    return "/".join(rows) + " w - - 0 1"


def shown_mates(engine, position, depth, syzygy, timeout, multipv):
    """The mate (moves) of the last exact line of each depth and line (1 without MultiPV), with
    the line's first move, as the engine writes them."""
    p = subprocess.Popen([engine], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    commands = ["setoption name Threads value 1", "setoption name Hash value 16",
                "setoption name MultiPV value %d" % multipv]
    if syzygy:
        commands.append("setoption name SyzygyPath value " + syzygy)
    commands += ["ucinewgame", "position fen " + position, "go depth %d" % depth]
    p.stdin.write("\n".join(commands) + "\n")
    p.stdin.flush()
    shown = {}
    start = time.time()
    single = re.compile(r"info depth (\d+) .*score mate (-?\d+) nodes .* hashfull .* pv (\S+)")
    multi = re.compile(r"info multipv (\d+) depth (\d+) score mate (-?\d+) .* pv (\S+)")
    for line in p.stdout:
        m = single.match(line)
        if m:
            shown[(int(m.group(1)), 1)] = (int(m.group(2)), m.group(3))
        m = multi.match(line)
        if m:
            shown[(int(m.group(2)), int(m.group(1)))] = (int(m.group(3)), m.group(4))
        if line.startswith("bestmove") or time.time() - start > timeout:
            break
    p.stdin.write("quit\n")
    p.stdin.flush()
    p.wait()
    return shown


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--engine", default="build/velk")
    parser.add_argument("--positions", type=int, default=10)
    parser.add_argument("--depth", type=int, default=20)
    parser.add_argument("--from-depth", type=int, default=16)
    parser.add_argument("--min-moves", type=int, default=6)
    parser.add_argument("--syzygy", default="")
    parser.add_argument("--timeout", type=float, default=120)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--multipv", type=int, default=1)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    worst = {}
    for name, piece, dirs in (("KQvK", "Q", QUEEN_DIRS), ("KRvK", "R", ROOK_DIRS)):
        won, lost = solve(dirs)
        candidates = [i for i, d in enumerate(won) if d >= 2 * args.min_moves - 1]
        print("%s: %d positions won in %d moves or more, longest %d moves" %
              (name, len(candidates), args.min_moves, (max(won) + 1) // 2))
        for i in rng.sample(candidates, args.positions):
            wk, wx, bk = i // 4096, (i // 64) % 64, i % 64
            position = fen(wk, wx, bk, piece)
            shown = shown_mates(args.engine, position, args.depth, args.syzygy, args.timeout,
                                args.multipv)
            for k in range(1, args.multipv + 1):
                cells, short = [], False
                for d in range(args.from_depth, args.depth + 1):
                    if (d, k) not in shown:
                        cells.append("-")
                        continue
                    mate, move = shown[(d, k)]
                    # The truth of the line's own first move: the mate after it, one move more.
                    frm, to = square_from(move[:2]), square_from(move[2:4])
                    after = (to if frm == wk else wk, to if frm == wx else wx, bk)
                    plies = lost[(after[0] * 64 + after[1]) * 64 + after[2]]
                    truth = (plies + 2) // 2 if plies >= 0 else None
                    cells.append("%d/%s" % (mate, truth if truth else "x"))
                    if truth:
                        worst.setdefault(name, []).append(mate - truth)
                        short |= mate < truth
                print("  %-28s best %2d  line %d: %s%s" % (position, (won[i] + 1) // 2, k,
                                                         " ".join(cells), "  SHORT" if short else ""))
    for name, offs in worst.items():
        within = sum(1 for o in offs if 0 <= o <= 2)
        print("%s: %d of %d lines at depth >= %d within two moves of the truth, "
              "most %d moves over, %d shorter" % (name, within, len(offs), args.from_depth,
                                                   max(offs), sum(1 for o in offs if o < 0)))


if __name__ == "__main__":
    main()
