#!/usr/bin/env python3
"""Fits the win/draw/loss model of UCI_ShowWDL to Velk's own games.

Reads PGN files written by fastchess with `-pgnout notation=uci` (each move's comment starts with
the mover's score, `{+0.65/10 0.043s}`), keeps every move Velk made with a centipawn score,
labels it with the game's result from the mover's side, and fits by maximum likelihood

    win  = 1 / (1 + exp(-(s - a) / b))
    loss = 1 / (1 + exp(-(-s - a) / b))
    draw = 1 - win - loss

where s is the score Velk printed and a, b are cubic polynomials in x = material / 58 (pawn 1,
knight and bishop 3, rook 5, queen 9, both sides; 78 at the start). It also fits constant a, b
and a, b over the move number instead, prints the mean log-likelihood of each, the chosen
constants in the engine's form, and observed against predicted rates by score bucket as a
Markdown table (over every position, those left out of the fit included).

Scores of exactly 0 are left out of the fit (--keep-zero keeps them): it is the score the search
gives a repetition or another draw by rule it has found, and these positions are drawn far more
often than those just beside them; fitted along with the rest they widen the draw band at every
score.

    bench/wdl_fit.py games/*.pgn [--engine velk] [--feature material|move|none] [--keep-zero]

Pure Python 3, no packages.
"""

import argparse
import math
import re
import sys

PIECE_VALUE = {"p": 1, "n": 3, "b": 3, "r": 5, "q": 9, "k": 0}
MATERIAL_SCALE = 58.0  # x = material / MATERIAL_SCALE
MOVE_SCALE = 32.0      # x = move number / MOVE_SCALE
SCORE_CAP = 2000       # scores beyond are decided games; they add nothing but outliers
START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"


def board_from_fen(fen):
    board = {}
    rows = fen.split()[0].split("/")
    for r, row in enumerate(rows):
        f = 0
        for ch in row:
            if ch.isdigit():
                f += int(ch)
            else:
                board[(f, 7 - r)] = ch
                f += 1
    return board


def square(text):
    return (ord(text[0]) - ord("a"), int(text[1]) - 1)


def play(board, move):
    """Makes a UCI move on a square -> piece map (castling, en passant, promotion)."""
    fr, to = square(move[0:2]), square(move[2:4])
    piece = board.pop(fr)
    kind = piece.lower()
    if kind == "p" and fr[0] != to[0] and to not in board:
        board.pop((to[0], fr[1]), None)  # en passant
    if kind == "k" and abs(to[0] - fr[0]) == 2:
        rook_from, rook_to = ((7, fr[1]), (5, fr[1])) if to[0] > fr[0] else ((0, fr[1]), (3, fr[1]))
        board[rook_to] = board.pop(rook_from)
    if len(move) > 4:
        piece = move[4].upper() if piece.isupper() else move[4].lower()
    board[to] = piece


def material(board):
    return sum(PIECE_VALUE[p.lower()] for p in board.values())


TOKEN = re.compile(r"\{[^}]*\}|\S+")
SCORE = re.compile(r"^\{\s*([+-]?)(M?)(\d+(?:\.\d+)?)/")
RESULT_POINTS = {"1-0": 1.0, "0-1": 0.0, "1/2-1/2": 0.5}


def read_games(path):
    headers, body = {}, []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.strip()
            if line.startswith("["):
                if body:
                    yield headers, " ".join(body)
                    headers, body = {}, []
                m = re.match(r'\[(\w+) "(.*)"\]', line)
                if m:
                    headers[m.group(1)] = m.group(2)
            elif line:
                body.append(line)
    if body:
        yield headers, " ".join(body)


def samples(paths, engine):
    """(score, material, move number, outcome) per move of the engine; outcome 1 win 0 draw -1 loss."""
    out, games, skipped = [], 0, 0
    for path in paths:
        for headers, body in read_games(path):
            result = RESULT_POINTS.get(headers.get("Result"))
            if result is None or "time" in headers.get("Termination", ""):
                skipped += 1  # unfinished, or lost on time: the result says nothing of the position
                continue
            games += 1
            fen = headers.get("FEN", START_FEN)
            board = board_from_fen(fen)
            fields = fen.split()
            white = fields[1] == "w"
            move_number = int(fields[5]) if len(fields) > 5 else 1
            pending = None  # (mover is engine, white to move, material, move number) of the last move
            for token in TOKEN.findall(body):
                if token.startswith("{"):
                    m = SCORE.match(token)
                    if pending and pending[0] and m and not m.group(2):
                        cp = round(float(m.group(3)) * 100) * (-1 if m.group(1) == "-" else 1)
                        if abs(cp) <= SCORE_CAP:
                            points = result if pending[1] else 1.0 - result
                            out.append((cp, pending[2], pending[3], int(round(points * 2)) - 1))
                    pending = None
                    continue
                if token[0].isdigit() and token.endswith("."):
                    continue
                if token in RESULT_POINTS or token == "*":
                    break
                mover = headers.get("White" if white else "Black", "")
                pending = (mover.startswith(engine), white, material(board), move_number)
                play(board, token)
                if not white:
                    move_number += 1
                white = not white
    return out, games, skipped


def feature(sample, kind):
    if kind == "material":
        return sample[1] / MATERIAL_SCALE
    if kind == "move":
        return min(sample[2], 120) / MOVE_SCALE
    return 0.0


def sigmoid(t):
    if t >= 0:
        return 1.0 / (1.0 + math.exp(-t))
    e = math.exp(t)
    return e / (1.0 + e)


def odds(s, a, b):
    w = sigmoid((s - a) / b)
    l = sigmoid((-s - a) / b)
    return w, l, max(1.0 - w - l, 1e-12)


def poly(c, x):
    return sum(ci * x**i for i, ci in enumerate(c))


def likelihood(params, data, degree):
    """Mean log-likelihood and its gradient; data: list of (s, x, outcome, count)."""
    n = degree + 1
    ca, cb = params[:n], params[n:]
    total, weight = 0.0, 0
    grad = [0.0] * (2 * n)
    for s, x, outcome, count in data:
        a, b = poly(ca, x), poly(cb, x)
        if b <= 1.0 or a <= 0.0:
            return -1e9, grad
        w, l, d = odds(s, a, b)
        u, v = (s - a) / b, (-s - a) / b
        # d log p / da and / db through u and v
        if outcome == 1:
            total += count * math.log(max(w, 1e-12))
            ga, gb = (1 - w) * (-1 / b), (1 - w) * (-u / b)
        elif outcome == -1:
            total += count * math.log(max(l, 1e-12))
            ga, gb = (1 - l) * (-1 / b), (1 - l) * (-v / b)
        else:
            total += count * math.log(d)
            dw, dl = w * (1 - w), l * (1 - l)
            ga = -(dw * (-1 / b) + dl * (-1 / b)) / d
            gb = -(dw * (-u / b) + dl * (-v / b)) / d
        weight += count
        xp = 1.0
        for i in range(n):
            grad[i] += count * ga * xp
            grad[n + i] += count * gb * xp
            xp *= x
    return total / weight, [g / weight for g in grad]


def solve(matrix, vector):
    """Gaussian elimination with partial pivoting."""
    n = len(vector)
    m = [row[:] + [vector[i]] for i, row in enumerate(matrix)]
    for c in range(n):
        p = max(range(c, n), key=lambda r: abs(m[r][c]))
        m[c], m[p] = m[p], m[c]
        if abs(m[c][c]) < 1e-18:
            return None
        for r in range(n):
            if r != c:
                f = m[r][c] / m[c][c]
                for k in range(c, n + 1):
                    m[r][k] -= f * m[c][k]
    return [m[i][n] / m[i][i] for i in range(n)]


def fit(data, degree):
    """Damped Newton steps on the log-likelihood, the Hessian from differences of the gradient."""
    n = degree + 1
    params = [120.0] + [0.0] * degree + [90.0] + [0.0] * degree
    value, grad = likelihood(params, data, degree)
    for _ in range(60):
        h = 1e-3
        hessian = []
        for i in range(2 * n):
            shifted = params[:]
            shifted[i] += h
            _, g2 = likelihood(shifted, data, degree)
            hessian.append([(g2[j] - grad[j]) / h for j in range(2 * n)])
        hessian = [[(hessian[i][j] + hessian[j][i]) / 2 for j in range(2 * n)] for i in range(2 * n)]
        step = solve(hessian, [-g for g in grad])
        if step is None:
            break
        scale, improved = 1.0, False
        while scale > 1e-4:
            trial = [p + scale * s for p, s in zip(params, step)]
            tv, tg = likelihood(trial, data, degree)
            if tv > value:
                improved = True
                break
            scale /= 2
        if not improved:
            # Newton's direction does not climb here: a small gradient step instead.
            trial = [p + 1e3 * g for p, g in zip(params, grad)]
            tv, tg = likelihood(trial, data, degree)
            if tv <= value:
                break
        gain = tv - value
        params, value, grad = trial, tv, tg
        if gain < 1e-10:
            break
    return params, value


def aggregate(points, kind):
    counts = {}
    for p in points:
        key = (p[0], feature(p, kind), p[3])
        counts[key] = counts.get(key, 0) + 1
    return [(s, x, o, c) for (s, x, o), c in counts.items()]


BUCKETS = [-2000, -400, -250, -150, -100, -60, -30, -10, 0, 1, 10, 30, 60, 100, 150, 250, 400, 2001]


def quality_table(points, kind, params, degree):
    n = degree + 1
    rows = []
    for lo, hi in zip(BUCKETS, BUCKETS[1:]):
        inside = [p for p in points if lo <= p[0] < hi]
        if not inside:
            continue
        ow = sum(p[3] == 1 for p in inside) / len(inside)
        od = sum(p[3] == 0 for p in inside) / len(inside)
        pw = pd = 0.0
        for p in inside:
            x = feature(p, kind)
            w, l, d = odds(p[0], poly(params[:n], x), poly(params[n:], x))
            pw, pd = pw + w, pd + d
        label = (f"< {hi}" if lo == BUCKETS[0] else f">= {lo}" if hi == BUCKETS[-1]
                 else f"{lo}" if hi == lo + 1 else f"{lo} .. {hi - 1}")
        rows.append((label, len(inside), ow, pw / len(inside), od, pd / len(inside)))
    print("| score (cp) | positions | win observed | win predicted | draw observed | draw predicted |")
    print("|---|---|---|---|---|---|")
    for label, count, ow, pw, od, pd in rows:
        print(f"| {label} | {count} | {ow:.3f} | {pw:.3f} | {od:.3f} | {pd:.3f} |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("pgn", nargs="+")
    parser.add_argument("--engine", default="velk", help="names of the engine's players start so")
    parser.add_argument("--feature", default="material", choices=["material", "move", "none"],
                        help="what a and b depend on in the constants printed")
    parser.add_argument("--degree", type=int, default=3)
    parser.add_argument("--keep-zero", action="store_true", help="fit scores of exactly 0 too")
    args = parser.parse_args()

    points, games, skipped = samples(args.pgn, args.engine)
    wins = sum(p[3] == 1 for p in points)
    draws = sum(p[3] == 0 for p in points)
    print(f"{games} games ({skipped} skipped), {len(points)} positions: "
          f"{wins} won, {draws} drawn, {len(points) - wins - draws} lost by the mover")
    if not points:
        sys.exit("no positions")
    fitted = points if args.keep_zero else [p for p in points if p[0] != 0]
    fits = {}
    for kind in ["none", "move", "material"]:
        degree = 0 if kind == "none" else args.degree
        params, value = fit(aggregate(fitted, kind), degree)
        fits[kind] = (params, degree)
        print(f"a, b over {kind:8}: mean log-likelihood {value:.5f}")
    params, degree = fits[args.feature]
    n = degree + 1
    fmt = lambda c: ", ".join(f"{v:.3f}" for v in c)
    print(f"\nfeature {args.feature}, coefficients of x^0 .. x^{degree} "
          f"(src/search/wdl_model.cpp):")
    print(f"constexpr double WDL_A[{n}] = {{{fmt(params[:n])}}};")
    print(f"constexpr double WDL_B[{n}] = {{{fmt(params[n:])}}};\n")
    quality_table(points, args.feature, params, degree)


if __name__ == "__main__":
    main()
