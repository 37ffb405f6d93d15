#!/usr/bin/env python3
"""Play a match between two UCI engines and act as a strict referee.

The runner keeps each side's clock itself, rejects illegal moves, notices
crashes and hangs, adjudicates the end of every game and summarises the
match from engine A's point of view.  The exit status is non-zero when
engine A made any illegal move, lost on time, crashed or failed to answer,
so a match doubles as a robustness check.

Example:
    /usr/bin/python3 tools/match.py ./build/velk /usr/games/toga2 \\
        --games 100 --tc 10+0.1 --concurrency 6 --pgn match.pgn
"""

import argparse
import math
import os
import queue
import shlex
import subprocess
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor
from datetime import date

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from chessrules import Board, START_FEN  # noqa: E402

# Short, well-known opening lines; each is played once with each colour.
OPENINGS = [
    "e2e4 e7e5 g1f3 b8c6 f1b5 a7a6",
    "e2e4 e7e5 g1f3 b8c6 f1c4 f8c5",
    "e2e4 e7e5 g1f3 b8c6 d2d4 e5d4",
    "e2e4 e7e5 g1f3 g8f6 f3e5 d7d6",
    "e2e4 e7e5 f2f4 e5f4",
    "e2e4 e7e5 b1c3 g8f6",
    "e2e4 c7c5 g1f3 d7d6 d2d4 c5d4 f3d4 g8f6 b1c3 a7a6",
    "e2e4 c7c5 g1f3 b8c6 d2d4 c5d4 f3d4 g7g6",
    "e2e4 c7c5 g1f3 e7e6 d2d4 c5d4 f3d4 a7a6",
    "e2e4 c7c5 b1c3 b8c6 g2g3",
    "e2e4 c7c5 c2c3 g8f6 e4e5 f6d5",
    "e2e4 e7e6 d2d4 d7d5 b1c3 f8b4",
    "e2e4 e7e6 d2d4 d7d5 e4e5 c7c5",
    "e2e4 e7e6 d2d4 d7d5 b1d2 g8f6",
    "e2e4 c7c6 d2d4 d7d5 e4e5 c8f5",
    "e2e4 c7c6 d2d4 d7d5 b1c3 d5e4 c3e4 c8f5",
    "e2e4 d7d5 e4d5 d8d5 b1c3 d5a5",
    "e2e4 d7d6 d2d4 g8f6 b1c3 g7g6",
    "e2e4 g8f6 e4e5 f6d5 d2d4 d7d6",
    "e2e4 g7g6 d2d4 f8g7 b1c3 d7d6",
    "d2d4 d7d5 c2c4 e7e6 b1c3 g8f6",
    "d2d4 d7d5 c2c4 d5c4 g1f3 g8f6",
    "d2d4 d7d5 c2c4 c7c6 g1f3 g8f6",
    "d2d4 d7d5 c2c4 c7c6 g1f3 g8f6 b1c3 e7e6",
    "d2d4 g8f6 c2c4 e7e6 b1c3 f8b4",
    "d2d4 g8f6 c2c4 e7e6 g1f3 b7b6",
    "d2d4 g8f6 c2c4 g7g6 b1c3 f8g7 e2e4 d7d6",
    "d2d4 g8f6 c2c4 g7g6 b1c3 d7d5",
    "d2d4 g8f6 c2c4 c7c5 d4d5 e7e6",
    "d2d4 g8f6 c2c4 c7c5 d4d5 b7b5",
    "d2d4 f7f5 g2g3 g8f6 f1g2 g7g6",
    "d2d4 f7f5 c2c4 g8f6 g1f3 e7e6",
    "d2d4 g8f6 c1g5 f6e4",
    "d2d4 d7d5 c1f4 g8f6 e2e3 c7c5",
    "d2d4 g8f6 g1f3 e7e6 c1g5 c7c5",
    "d2d4 d7d5 e2e3 g8f6 f1d3 c7c5",
    "c2c4 e7e5 b1c3 g8f6 g1f3 b8c6",
    "c2c4 c7c5 b1c3 b8c6 g2g3 g7g6",
    "c2c4 g8f6 b1c3 e7e6 e2e4",
    "g1f3 d7d5 g2g3 g8f6 f1g2 e7e6",
    "g1f3 d7d5 c2c4 e7e6",
    "b2b3 e7e5 c1b2 b8c6",
    "f2f4 d7d5 g1f3 g8f6",
    "g2g3 d7d5 f1g2 e7e5",
    "e2e4 e7e5 g1f3 d7d6 d2d4 g8f6",
    "e2e4 e7e5 g1f3 b8c6 b1c3 g8f6",
    "e2e4 e7e5 d2d4 e5d4 d1d4 b8c6",
    "e2e4 c7c5 g1f3 d7d6 f1b5 c8d7",
    "e2e4 b7b6 d2d4 c8b7",
    "d2d4 e7e6 c2c4 f8b4 c1d2",
    "e2e4 c7c5 g1f3 e7e6 d2d4 c5d4 f3d4 g8f6 b1c3 b8c6",
    "d2d4 g8f6 c2c4 e7e5",
]

GRACE = 1.0          # seconds past the flag we still wait before calling it a hang
HANDSHAKE_TIMEOUT = 10.0

# Ways a side can lose by fault rather than on the board.
ILLEGAL, TIME, CRASH, HANG = "illegal", "time", "crash", "hang"
FAULTS = (ILLEGAL, TIME, CRASH, HANG)


class Opening:
    """A start position plus moves to play from it (both validated)."""

    def __init__(self, line):
        line = line.strip()
        if line.startswith("fen "):
            line = line[4:]
        fields = line.split()
        if fields and "/" in fields[0]:
            self.fen = " ".join(fields[:6])
            if len(fields) > 6 and fields[6] == "moves":
                fields = fields[7:]
            else:
                fields = fields[6:]
            self.moves = fields
        else:
            self.fen = START_FEN
            self.moves = line.split()
        board = Board(self.fen)
        for mv in self.moves:
            m = board.parse_uci(mv)
            if m is None:
                raise ValueError("illegal move %r in opening %r" % (mv, line))
            board.push(m)
        self.text = line


def parse_tc(text):
    """'10+0.1' -> (10.0, 0.1); '5' -> (5.0, 0.0)."""
    base, _, inc = text.partition("+")
    base, inc = float(base), float(inc or 0)
    if base <= 0 or inc < 0:
        raise ValueError("bad time control %r" % text)
    return base, inc


class Clock:
    """Both sides' remaining time, kept by the referee, in seconds."""

    def __init__(self, base, inc):
        self.remaining = [base, base]   # index 0 = white, 1 = black
        self.inc = inc

    def go_args(self):
        w, b = (max(0, int(t * 1000)) for t in self.remaining)
        inc = int(self.inc * 1000)
        return "wtime %d btime %d winc %d binc %d" % (w, b, inc, inc)

    def deadline(self, side):
        """How long to wait for a move before calling it a hang."""
        return self.remaining[side] + GRACE

    def spend(self, side, elapsed):
        """Charge elapsed seconds to side; False if its flag fell."""
        self.remaining[side] -= elapsed
        if self.remaining[side] < 0:
            return False
        self.remaining[side] += self.inc
        return True


def adjudicate(board, keys, max_plies, plies):
    """(result, reason) if the game is over in this position, else None.

    keys holds Board.key() of every position so far, current one included.
    """
    if not board.legal_moves():
        if board.in_check():
            return ("0-1" if board.white else "1-0"), "checkmate"
        return "1/2-1/2", "stalemate"
    if board.insufficient_material():
        return "1/2-1/2", "insufficient material"
    if board.halfmove >= 100:
        return "1/2-1/2", "fifty-move rule"
    if keys.count(keys[-1]) >= 3:
        return "1/2-1/2", "threefold repetition"
    if plies >= max_plies:
        return "1/2-1/2", "maximum length"
    return None


class EngineError(Exception):
    def __init__(self, fault, detail):
        Exception.__init__(self, detail)
        self.fault = fault


class Engine:
    """One UCI engine process; a reader thread timestamps every line."""

    def __init__(self, cmd, name, log=None):
        self.cmd, self.name, self.log = cmd, name, log
        self.lines = queue.Queue()
        self.proc = subprocess.Popen(
            shlex.split(cmd), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=log if log else subprocess.DEVNULL, text=True, bufsize=1)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put((time.monotonic(), line.rstrip("\r\n")))
        self.lines.put((time.monotonic(), None))

    def _log(self, direction, text):
        if self.log:
            self.log.write("%s %s %s\n" % (self.name, direction, text))
            self.log.flush()

    def send(self, text):
        self._log("<", text)
        try:
            self.proc.stdin.write(text + "\n")
            self.proc.stdin.flush()
        except (BrokenPipeError, OSError, ValueError):
            raise EngineError(CRASH, "%s: cannot write, process gone" % self.name)

    def wait_for(self, prefix, deadline, seen=None):
        """Return (timestamp, line) of the first line starting with prefix.

        deadline is an absolute time.monotonic() value; lines skipped on the
        way are appended to seen when it is a list."""
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise EngineError(HANG, "%s: no %r in time" % (self.name, prefix))
            try:
                stamp, line = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            if line is None:
                raise EngineError(CRASH, "%s: process exited (status %s)"
                                  % (self.name, self.proc.wait()))
            self._log(">", line)
            if line == prefix or line.startswith(prefix + " "):
                return stamp, line
            if seen is not None:
                seen.append(line)

    def start(self, options):
        self.send("uci")
        seen = []
        self.wait_for("uciok", time.monotonic() + HANDSHAKE_TIMEOUT, seen)
        offered = {l.split(" type ")[0][len("option name "):].strip().lower()
                   for l in seen if l.startswith("option name ")}
        # The referee never sends "go ponder"; engines that budget time for
        # pondering would otherwise play as if they had time they don't get.
        if "ponder" in offered and not any(n.lower() == "ponder" for n, _ in options):
            options = [("Ponder", "false")] + list(options)
        for name, value in options:
            self.send("setoption name %s value %s" % (name, value))
        self.send("isready")
        self.wait_for("readyok", time.monotonic() + HANDSHAKE_TIMEOUT)
        self.send("ucinewgame")
        self.send("isready")
        self.wait_for("readyok", time.monotonic() + HANDSHAKE_TIMEOUT)

    def stop(self):
        try:
            self.send("quit")
            self.proc.wait(timeout=1)
        except (EngineError, subprocess.TimeoutExpired):
            pass
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.reader.join(timeout=1)
        for pipe in (self.proc.stdin, self.proc.stdout):
            try:
                pipe.close()
            except OSError:
                pass


class GameResult:
    def __init__(self, number, white, black, opening):
        self.number, self.white, self.black, self.opening = number, white, black, opening
        self.result, self.reason = "*", ""
        self.fault, self.fault_side = None, None  # side index 0 white / 1 black
        self.moves = []          # every move played, opening included, as Move
        self.book_plies = len(opening.moves)


def play_game(number, engines, opening, tc, max_plies, log=None):
    """Play one game; engines = [(cmd, name, options)] for white then black."""
    res = GameResult(number, engines[0][1], engines[1][1], opening)
    board = Board(opening.fen)
    for mv in opening.moves:
        m = board.parse_uci(mv)
        res.moves.append(m)
        board.push(m)
    keys = [board.key()]
    clock = Clock(*tc)
    procs = [None, None]
    side = 0

    def lose(side, fault, detail):
        res.result = "0-1" if side == 0 else "1-0"
        res.fault, res.fault_side, res.reason = fault, side, detail

    try:
        for i in (0, 1):
            side = i
            cmd, name, options = engines[i]
            try:
                procs[i] = Engine(cmd, name, log)
            except OSError as e:
                raise EngineError(CRASH, "%s: cannot start: %s" % (name, e))
            procs[i].start(options)
        position = "position " + ("startpos" if opening.fen == START_FEN
                                  else "fen " + opening.fen)
        while True:
            over = adjudicate(board, keys, max_plies, len(res.moves))
            if over:
                res.result, res.reason = over
                break
            side = 0 if board.white else 1
            eng = procs[side]
            moves = " ".join(m.uci() for m in res.moves)
            eng.send(position + (" moves " + moves if moves else ""))
            eng.send("go " + clock.go_args())
            sent = time.monotonic()
            try:
                stamp, line = eng.wait_for("bestmove", sent + clock.deadline(side))
            except EngineError as e:
                if e.fault != HANG:
                    raise
                raise EngineError(HANG, "%s: no bestmove within %.1fs"
                                  % (eng.name, clock.deadline(side))) from None
            if not clock.spend(side, stamp - sent):
                raise EngineError(TIME, "%s: flag fell (%.3fs over)"
                                  % (eng.name, -clock.remaining[side]))
            fields = line.split()
            text = fields[1] if len(fields) > 1 else ""
            m = board.parse_uci(text)
            if m is None:
                raise EngineError(ILLEGAL, "%s: illegal move %r in %s"
                                  % (eng.name, text, board.fen()))
            res.moves.append(m)
            board.push(m)
            keys.append(board.key())
    except EngineError as e:
        lose(side, e.fault, str(e))
    finally:
        for p in procs:
            if p:
                p.stop()
    return res


def pgn_text(res, tc, event):
    tags = [("Event", event), ("Site", "local"), ("Date", date.today().strftime("%Y.%m.%d")),
            ("Round", str(res.number)), ("White", res.white), ("Black", res.black),
            ("Result", res.result),
            ("TimeControl", "%g+%g" % tc), ("Termination", res.reason)]
    if res.opening.fen != START_FEN:
        tags += [("SetUp", "1"), ("FEN", res.opening.fen)]
    out = ["[%s \"%s\"]" % (k, v.replace('"', "'")) for k, v in tags]
    board = Board(res.opening.fen)
    words = []
    for i, m in enumerate(res.moves):
        if board.white:
            words.append("%d." % board.fullmove)
        elif i == 0:
            words.append("%d..." % board.fullmove)
        words.append(board.san(m))
        board.push(m)
        if i + 1 == res.book_plies:
            words.append("{book}")
    words.append("{%s}" % res.reason.replace("}", ")"))
    words.append(res.result)
    lines, cur = [], ""
    for w in words:
        if len(cur) + len(w) + 1 > 79:
            lines.append(cur)
            cur = w
        else:
            cur = (cur + " " + w) if cur else w
    lines.append(cur)
    return "\n".join(out) + "\n\n" + "\n".join(lines) + "\n\n"


class Tally:
    """Match score from engine A's side plus each engine's faults."""

    def __init__(self):
        self.w = self.d = self.l = 0
        self.faults = [{f: 0 for f in FAULTS}, {f: 0 for f in FAULTS}]

    def add(self, res, a_is_white):
        if res.result == "1/2-1/2":
            self.d += 1
        elif (res.result == "1-0") == a_is_white:
            self.w += 1
        else:
            self.l += 1
        if res.fault:
            culprit = 0 if (res.fault_side == 0) == a_is_white else 1
            self.faults[culprit][res.fault] += 1

    def games(self):
        return self.w + self.d + self.l

    def score(self):
        n = self.games()
        return (self.w + 0.5 * self.d) / n if n else 0.0

    def elo(self):
        s = self.score()
        if s <= 0 or s >= 1:
            return None
        return -400 * math.log10(1 / s - 1) + 0.0

    def line(self):
        elo = self.elo()
        return "A: +%d =%d -%d  %.1f%%%s" % (
            self.w, self.d, self.l, 100 * self.score(),
            "  Elo %+.0f" % elo if elo is not None else "")

    def a_faulty(self):
        return any(self.faults[0].values())


def parse_options(items):
    out = []
    for item in items or []:
        name, sep, value = item.partition("=")
        if not sep:
            raise argparse.ArgumentTypeError("option %r is not NAME=VALUE" % item)
        out.append((name.strip(), value.strip()))
    return out


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("engine_a", help="command line of engine A (the one under test)")
    ap.add_argument("engine_b", help="command line of engine B (the opponent)")
    ap.add_argument("--games", type=int, default=10)
    ap.add_argument("--tc", default="10+0.1", help="base seconds + increment, e.g. 10+0.1")
    ap.add_argument("--concurrency", type=int, default=1)
    ap.add_argument("--option-a", action="append", metavar="NAME=VALUE")
    ap.add_argument("--option-b", action="append", metavar="NAME=VALUE")
    ap.add_argument("--name-a")
    ap.add_argument("--name-b")
    ap.add_argument("--max-plies", type=int, default=300)
    ap.add_argument("--openings", help="file: one line of UCI moves or a FEN [moves ...] per line")
    ap.add_argument("--pgn", help="append finished games to this PGN file")
    ap.add_argument("--log-dir", help="write each game's UCI traffic and stderr here")
    args = ap.parse_args(argv)

    tc = parse_tc(args.tc)
    if args.openings:
        with open(args.openings) as f:
            lines = [l for l in f if l.strip() and not l.lstrip().startswith("#")]
    else:
        lines = OPENINGS
    openings = [Opening(l) for l in lines]
    name_a = args.name_a or os.path.basename(shlex.split(args.engine_a)[0])
    name_b = args.name_b or os.path.basename(shlex.split(args.engine_b)[0])
    if name_a == name_b:
        name_a, name_b = name_a + "-A", name_b + "-B"
    a = (args.engine_a, name_a, parse_options(args.option_a))
    b = (args.engine_b, name_b, parse_options(args.option_b))
    if args.log_dir:
        os.makedirs(args.log_dir, exist_ok=True)

    tally = Tally()
    lock = threading.Lock()
    pgn = open(args.pgn, "a") if args.pgn else None
    print("%s vs %s: %d games at %s, %d at a time, %d openings"
          % (name_a, name_b, args.games, args.tc, args.concurrency, len(openings)), flush=True)

    def one(i):
        opening = openings[(i // 2) % len(openings)]
        a_white = i % 2 == 0
        pair = [a, b] if a_white else [b, a]
        log = open(os.path.join(args.log_dir, "game%04d.log" % (i + 1)), "w") \
            if args.log_dir else None
        try:
            res = play_game(i + 1, pair, opening, tc, args.max_plies, log)
        finally:
            if log:
                log.close()
        with lock:
            tally.add(res, a_white)
            flag = "  ** %s" % res.reason if res.fault else ""
            print("[%d/%d] game %d  %s - %s  %s  (%s, %d plies)%s   | %s"
                  % (tally.games(), args.games, res.number, res.white, res.black, res.result,
                     res.reason if not res.fault else res.fault, len(res.moves),
                     flag, tally.line()), flush=True)
            if pgn:
                pgn.write(pgn_text(res, tc, "%s vs %s" % (name_a, name_b)))
                pgn.flush()

    with ThreadPoolExecutor(max_workers=max(1, args.concurrency)) as pool:
        for fut in [pool.submit(one, i) for i in range(args.games)]:
            fut.result()
    if pgn:
        pgn.close()

    print("\nFinal: %s vs %s, %d games" % (name_a, name_b, tally.games()))
    print(tally.line())
    for idx, name in ((0, name_a), (1, name_b)):
        f = tally.faults[idx]
        print("%s faults: illegal moves %d, time losses %d, crashes %d, missing bestmoves %d"
              % (name, f[ILLEGAL], f[TIME], f[CRASH], f[HANG]))
    if tally.a_faulty():
        print("FAIL: %s lost games by fault" % name_a)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
