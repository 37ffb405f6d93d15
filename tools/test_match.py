"""Self-test of the match runner: /usr/bin/python3 -m unittest tools/test_match.py"""

import contextlib
import io
import os
import sys
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import match  # noqa: E402
from chessrules import Board  # noqa: E402


def perft(board, depth):
    if depth == 0:
        return 1
    total = 0
    for m in board.legal_moves():
        b = board.copy()
        b.push(m)
        total += perft(b, depth - 1)
    return total


def play(board, *ucis):
    for u in ucis:
        m = board.parse_uci(u)
        assert m is not None, u
        board.push(m)
    return board


class RulesTest(unittest.TestCase):
    def test_perft(self):
        # Castling through check, en passant pins, promotions: the usual traps.
        cases = [
            ("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 3, 8902),
            ("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 2, 2039),
            ("8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 3, 2812),
            ("r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 3, 9467),
            ("rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 2, 1486),
        ]
        for fen, depth, nodes in cases:
            with self.subTest(fen=fen):
                self.assertEqual(perft(Board(fen), depth), nodes)

    def test_rejects_bogus_moves(self):
        b = Board()
        for text in ["e2e5", "e7e5", "e1g1", "0000", "(none)", "", "e2e4q", "E2E4", "a9a1"]:
            self.assertIsNone(b.parse_uci(text), text)
        # Promotion must name the piece; castling out of check is illegal.
        self.assertIsNone(Board("8/4P3/8/8/8/k7/8/K7 w - - 0 1").parse_uci("e7e8"))
        self.assertIsNotNone(Board("8/4P3/8/8/8/k7/8/K7 w - - 0 1").parse_uci("e7e8n"))
        self.assertIsNone(Board("4k3/4r3/8/8/8/8/8/R3K2R w KQ - 0 1").parse_uci("e1g1"))

    def test_fen_round_trip_and_castling_rights(self):
        b = play(Board(), "e2e4", "e7e5", "g1f3", "b8c6", "f1c4", "g8f6", "e1g1")
        self.assertEqual(b.fen(),
                         "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQ1RK1 b kq - 5 4")
        self.assertEqual(Board(b.fen()).fen(), b.fen())

    def test_san(self):
        b = Board("4k3/8/8/R7/8/8/4K3/R6R w - - 0 1")
        self.assertEqual(b.san(b.parse_uci("h1d1")), "Rhd1")
        self.assertEqual(b.san(b.parse_uci("a1a3")), "R1a3")
        b = Board("r3k3/8/8/8/8/8/8/R3K2R w KQq - 0 1")
        self.assertEqual(b.san(b.parse_uci("e1c1")), "O-O-O")
        self.assertEqual(b.san(b.parse_uci("a1a8")), "Rxa8+")
        b = Board("7k/1P4pp/8/8/8/8/6PP/6K1 w - - 0 1")
        self.assertEqual(b.san(b.parse_uci("b7b8q")), "b8=Q#")

    def test_openings_are_legal_and_distinct(self):
        ops = [match.Opening(line) for line in match.OPENINGS]
        self.assertGreaterEqual(len({o.text for o in ops}), 50)
        op = match.Opening("fen 4k3/8/8/8/8/8/4P3/4K3 w - - 0 1 moves e2e4")
        self.assertEqual(op.moves, ["e2e4"])
        with self.assertRaises(ValueError):
            match.Opening("e2e4 e2e4")


class ClockTest(unittest.TestCase):
    def test_bookkeeping(self):
        c = match.Clock(10, 0.1)
        self.assertEqual(c.go_args(), "wtime 10000 btime 10000 winc 100 binc 100")
        self.assertTrue(c.spend(0, 2.5))
        self.assertAlmostEqual(c.remaining[0], 7.6)
        self.assertAlmostEqual(c.remaining[1], 10.0)
        self.assertAlmostEqual(c.deadline(0), 7.6 + match.GRACE)
        # Using more than is left is a flag fall even though the increment
        # would have covered it: the increment comes only after the move.
        self.assertFalse(c.spend(1, 10.05))
        self.assertEqual(match.parse_tc("10+0.1"), (10.0, 0.1))
        self.assertEqual(match.parse_tc("5"), (5.0, 0.0))


class AdjudicationTest(unittest.TestCase):
    def judge(self, board, keys=None, plies=0, max_plies=300):
        return match.adjudicate(board, keys or [board.key()], max_plies, plies)

    def test_endings(self):
        mate = play(Board(), "f2f3", "e7e5", "g2g4", "d8h4")
        self.assertEqual(self.judge(mate), ("0-1", "checkmate"))
        stale = Board("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1")
        self.assertEqual(self.judge(stale), ("1/2-1/2", "stalemate"))
        fifty = Board("4k3/8/8/8/8/8/4P3/R3K3 w - - 100 80")
        self.assertEqual(self.judge(fifty), ("1/2-1/2", "fifty-move rule"))
        # Mate on the hundredth half-move still counts as mate.
        mate50 = Board("R5k1/5ppp/8/8/8/8/8/6K1 b - - 100 80")
        self.assertEqual(self.judge(mate50), ("1-0", "checkmate"))
        same_colour = Board("4k3/8/8/3b4/8/8/2B5/4K3 w - - 0 1")
        self.assertEqual(self.judge(same_colour), ("1/2-1/2", "insufficient material"))
        self.assertIsNone(self.judge(Board("4k3/8/8/4b3/8/8/2B5/4K3 w - - 0 1")))
        self.assertIsNone(self.judge(Board(), plies=299))
        self.assertEqual(self.judge(Board(), plies=300), ("1/2-1/2", "maximum length"))

    def test_threefold(self):
        b = Board()
        keys = [b.key()]
        for i, u in enumerate(["g1f3", "g8f6", "f3g1", "f6g8"] * 2):
            play(b, u)
            keys.append(b.key())
            verdict = self.judge(b, keys)
            if i < 7:
                self.assertIsNone(verdict)
        self.assertEqual(verdict, ("1/2-1/2", "threefold repetition"))


FAKE_ENGINE = textwrap.dedent("""
    import sys, time
    sys.path.insert(0, %r)
    from chessrules import Board
    mode = sys.argv[1]
    board = Board()
    for line in sys.stdin:
        cmd = line.split()
        if not cmd:
            continue
        if cmd[0] == "uci":
            print("id name fake-" + mode)
            print("option name Ponder type check default true")
            print("uciok", flush=True)
        elif cmd[0] == "isready":
            print("readyok", flush=True)
        elif cmd[0] == "position":
            board = Board()
            for u in cmd[cmd.index("moves") + 1:] if "moves" in cmd else []:
                board.push(board.parse_uci(u))
        elif cmd[0] == "go":
            if mode == "crash":
                sys.exit(3)
            if mode == "hang":
                continue
            if mode == "slow":
                time.sleep(0.5)
            move = board.legal_moves()[0].uci()
            print("info depth 1 score cp 0")
            print("bestmove " + ("e2e5" if mode == "illegal" else move), flush=True)
        elif cmd[0] == "quit":
            break
""") % HERE


class GameTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.script = os.path.join(cls.tmp.name, "fake_engine.py")
        with open(cls.script, "w") as f:
            f.write(FAKE_ENGINE)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def cmd(self, mode):
        return "%s %s %s" % (sys.executable, self.script, mode)

    def game(self, white, black, tc=(5, 0), max_plies=20):
        engines = [(self.cmd(white), white, []), (self.cmd(black), black, [])]
        return match.play_game(1, engines, match.Opening(""), tc, max_plies)

    def test_faults_lose_for_the_culprit(self):
        cases = [("first", "illegal", match.ILLEGAL, "1-0"),
                 ("crash", "first", match.CRASH, "0-1"),
                 ("first", "hang", match.HANG, "1-0"),
                 ("slow", "first", match.TIME, "0-1")]
        for white, black, fault, result in cases:
            with self.subTest(fault=fault):
                res = self.game(white, black, tc=(0.2, 0))
                self.assertEqual((res.fault, res.result), (fault, result), res.reason)

    def test_clean_game_and_exit_status(self):
        res = self.game("first", "first")
        self.assertEqual((res.result, res.reason, res.fault), ("1/2-1/2", "maximum length", None))
        self.assertEqual(len(res.moves), 20)
        pgn = os.path.join(self.tmp.name, "out.pgn")
        argv = ["--games", "2", "--tc", "5+0", "--max-plies", "12", "--concurrency", "2"]
        with contextlib.redirect_stdout(io.StringIO()):
            clean = match.main([self.cmd("first"), self.cmd("first"), "--pgn", pgn] + argv)
            faulty = match.main([self.cmd("illegal"), self.cmd("first")] + argv)
        self.assertEqual((clean, faulty), (0, 1))
        with open(pgn) as f:
            self.assertEqual(f.read().count('[Result "1/2-1/2"]'), 2)


if __name__ == "__main__":
    unittest.main()
