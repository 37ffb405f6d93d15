"""Minimal chess rules for the match runner: FEN, legal moves, UCI/SAN, draws.

Kept deliberately small and independent of any third-party library so the
match runner works on a bare Debian machine.  It is a referee, not a search
engine: clarity over speed.  Squares are 0..63 with a1 = 0, h8 = 63.
"""

import re

START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"

FILES = "abcdefgh"
KNIGHT_STEPS = [(1, 2), (2, 1), (2, -1), (1, -2), (-1, -2), (-2, -1), (-2, 1), (-1, 2)]
KING_STEPS = [(1, 0), (1, 1), (0, 1), (-1, 1), (-1, 0), (-1, -1), (0, -1), (1, -1)]
BISHOP_DIRS = [(1, 1), (1, -1), (-1, 1), (-1, -1)]
ROOK_DIRS = [(1, 0), (-1, 0), (0, 1), (0, -1)]
UCI_RE = re.compile(r"^[a-h][1-8][a-h][1-8][qrbn]?$")

# Castling right lost when a piece moves from or to this square.
CASTLE_SQUARES = {4: "KQ", 0: "Q", 7: "K", 60: "kq", 56: "q", 63: "k"}


def sq_name(s):
    return FILES[s % 8] + str(s // 8 + 1)


def parse_sq(name):
    return (int(name[1]) - 1) * 8 + FILES.index(name[0])


def _step(s, df, dr):
    f, r = s % 8 + df, s // 8 + dr
    if 0 <= f < 8 and 0 <= r < 8:
        return r * 8 + f
    return None


def is_white(p):
    return p.isupper()


class Move(tuple):
    """(from, to, promotion) where promotion is '' or one of 'qrbn'."""

    def __new__(cls, frm, to, promo=""):
        return tuple.__new__(cls, (frm, to, promo))

    frm = property(lambda self: self[0])
    to = property(lambda self: self[1])
    promo = property(lambda self: self[2])

    def uci(self):
        return sq_name(self[0]) + sq_name(self[1]) + self[2]


class Board:
    def __init__(self, fen=START_FEN):
        self.set_fen(fen)

    # ---- FEN -------------------------------------------------------------
    def set_fen(self, fen):
        parts = fen.split()
        if len(parts) < 4:
            raise ValueError("bad FEN: %r" % fen)
        rows = parts[0].split("/")
        if len(rows) != 8:
            raise ValueError("bad FEN board: %r" % fen)
        self.sq = ["."] * 64
        for i, row in enumerate(rows):
            r, f = 7 - i, 0
            for ch in row:
                if ch.isdigit():
                    f += int(ch)
                elif ch in "PNBRQKpnbrqk":
                    if f > 7:
                        raise ValueError("bad FEN row: %r" % row)
                    self.sq[r * 8 + f] = ch
                    f += 1
                else:
                    raise ValueError("bad FEN piece: %r" % ch)
            if f != 8:
                raise ValueError("bad FEN row: %r" % row)
        if self.sq.count("K") != 1 or self.sq.count("k") != 1:
            raise ValueError("FEN needs one king per side: %r" % fen)
        if parts[1] not in ("w", "b"):
            raise ValueError("bad FEN side: %r" % fen)
        self.white = parts[1] == "w"
        self.castling = "".join(c for c in "KQkq" if c in parts[2])
        self.ep = None if parts[3] == "-" else parse_sq(parts[3])
        self.halfmove = int(parts[4]) if len(parts) > 4 else 0
        self.fullmove = int(parts[5]) if len(parts) > 5 else 1

    def fen(self):
        rows = []
        for r in range(7, -1, -1):
            row, empty = "", 0
            for f in range(8):
                p = self.sq[r * 8 + f]
                if p == ".":
                    empty += 1
                else:
                    if empty:
                        row += str(empty)
                        empty = 0
                    row += p
            rows.append(row + (str(empty) if empty else ""))
        return "%s %s %s %s %d %d" % (
            "/".join(rows), "w" if self.white else "b", self.castling or "-",
            sq_name(self.ep) if self.ep is not None else "-",
            self.halfmove, self.fullmove)

    def copy(self):
        b = Board.__new__(Board)
        b.sq = self.sq[:]
        b.white, b.castling, b.ep = self.white, self.castling, self.ep
        b.halfmove, b.fullmove = self.halfmove, self.fullmove
        return b

    # ---- attacks ---------------------------------------------------------
    def attacked(self, s, by_white):
        """Is square s attacked by the side by_white?"""
        pawn, knight, king = ("P", "N", "K") if by_white else ("p", "n", "k")
        bq, rq = ("BQ", "RQ") if by_white else ("bq", "rq")
        # A white pawn attacking s stands one rank below it.
        dr = -1 if by_white else 1
        for df in (-1, 1):
            t = _step(s, df, dr)
            if t is not None and self.sq[t] == pawn:
                return True
        for df, dr2 in KNIGHT_STEPS:
            t = _step(s, df, dr2)
            if t is not None and self.sq[t] == knight:
                return True
        for df, dr2 in KING_STEPS:
            t = _step(s, df, dr2)
            if t is not None and self.sq[t] == king:
                return True
        for dirs, sliders in ((BISHOP_DIRS, bq), (ROOK_DIRS, rq)):
            for df, dr2 in dirs:
                t = _step(s, df, dr2)
                while t is not None:
                    p = self.sq[t]
                    if p != ".":
                        if p in sliders:
                            return True
                        break
                    t = _step(t, df, dr2)
        return False

    def king_sq(self, white):
        return self.sq.index("K" if white else "k")

    def in_check(self):
        return self.attacked(self.king_sq(self.white), not self.white)

    # ---- move generation -------------------------------------------------
    def _own(self, p):
        return p != "." and is_white(p) == self.white

    def _enemy(self, p):
        return p != "." and is_white(p) != self.white

    def pseudo_moves(self):
        moves = []
        sq = self.sq
        for s in range(64):
            p = sq[s]
            if not self._own(p):
                continue
            kind = p.upper()
            if kind == "P":
                fwd = 1 if self.white else -1
                last = 7 if self.white else 0
                start = 1 if self.white else 6
                targets = []
                t = _step(s, 0, fwd)
                if t is not None and sq[t] == ".":
                    targets.append(t)
                    t2 = _step(t, 0, fwd)
                    if s // 8 == start and sq[t2] == ".":
                        moves.append(Move(s, t2))
                for df in (-1, 1):
                    t = _step(s, df, fwd)
                    if t is not None and (self._enemy(sq[t]) or t == self.ep):
                        targets.append(t)
                for t in targets:
                    if t // 8 == last:
                        moves.extend(Move(s, t, pr) for pr in "qrbn")
                    else:
                        moves.append(Move(s, t))
            elif kind in "NK":
                for df, dr in (KNIGHT_STEPS if kind == "N" else KING_STEPS):
                    t = _step(s, df, dr)
                    if t is not None and not self._own(sq[t]):
                        moves.append(Move(s, t))
                if kind == "K":
                    moves.extend(self._castling_moves(s))
            else:
                dirs = {"B": BISHOP_DIRS, "R": ROOK_DIRS, "Q": BISHOP_DIRS + ROOK_DIRS}[kind]
                for df, dr in dirs:
                    t = _step(s, df, dr)
                    while t is not None:
                        if self._own(sq[t]):
                            break
                        moves.append(Move(s, t))
                        if sq[t] != ".":
                            break
                        t = _step(t, df, dr)
        return moves

    def _castling_moves(self, s):
        home = 4 if self.white else 60
        if s != home:
            return []
        k_right, q_right = ("K", "Q") if self.white else ("k", "q")
        rook = "R" if self.white else "r"
        enemy = not self.white
        out = []
        if self.attacked(home, enemy):
            return out
        sq = self.sq
        if (k_right in self.castling and sq[home + 3] == rook and sq[home + 1] == "."
                and sq[home + 2] == "." and not self.attacked(home + 1, enemy)
                and not self.attacked(home + 2, enemy)):
            out.append(Move(home, home + 2))
        if (q_right in self.castling and sq[home - 4] == rook and sq[home - 1] == "."
                and sq[home - 2] == "." and sq[home - 3] == "."
                and not self.attacked(home - 1, enemy)
                and not self.attacked(home - 2, enemy)):
            out.append(Move(home, home - 2))
        return out

    def legal_moves(self):
        out = []
        for m in self.pseudo_moves():
            b = self.copy()
            b._apply(m)
            if not b.attacked(b.king_sq(self.white), b.white):
                out.append(m)
        return out

    # ---- making moves ----------------------------------------------------
    def _apply(self, m):
        """Play m without any legality check."""
        frm, to, promo = m
        sq = self.sq
        p = sq[frm]
        kind = p.upper()
        captured = sq[to]
        if kind == "P" and to == self.ep and captured == ".":
            sq[to - 8 if self.white else to + 8] = "."
            captured = "p"
        sq[to] = p
        sq[frm] = "."
        if promo:
            sq[to] = promo.upper() if self.white else promo
        if kind == "K" and abs(to - frm) == 2:
            if to > frm:
                sq[frm + 1], sq[frm + 3] = sq[frm + 3], "."
            else:
                sq[frm - 1], sq[frm - 4] = sq[frm - 4], "."
        for s in (frm, to):
            for c in CASTLE_SQUARES.get(s, ""):
                self.castling = self.castling.replace(c, "")
        self.ep = (frm + to) // 2 if kind == "P" and abs(to - frm) == 16 else None
        self.halfmove = 0 if kind == "P" or captured != "." else self.halfmove + 1
        if not self.white:
            self.fullmove += 1
        self.white = not self.white

    def push(self, m):
        self._apply(m)

    def parse_uci(self, text):
        """The legal Move spelled by text, or None if it is not legal here."""
        if not isinstance(text, str) or not UCI_RE.match(text):
            return None
        m = Move(parse_sq(text[0:2]), parse_sq(text[2:4]), text[4:])
        return m if m in self.legal_moves() else None

    # ---- notation --------------------------------------------------------
    def san(self, m):
        frm, to, promo = m
        kind = self.sq[frm].upper()
        if kind == "K" and abs(to - frm) == 2:
            s = "O-O" if to > frm else "O-O-O"
        else:
            capture = self.sq[to] != "." or (kind == "P" and to == self.ep)
            if kind == "P":
                s = (FILES[frm % 8] + "x" if capture else "") + sq_name(to)
                if promo:
                    s += "=" + promo.upper()
            else:
                rivals = [o.frm for o in self.legal_moves()
                          if o.to == to and o.frm != frm and self.sq[o.frm] == self.sq[frm]]
                dis = ""
                if rivals:
                    if all(r % 8 != frm % 8 for r in rivals):
                        dis = FILES[frm % 8]
                    elif all(r // 8 != frm // 8 for r in rivals):
                        dis = str(frm // 8 + 1)
                    else:
                        dis = sq_name(frm)
                s = kind + dis + ("x" if capture else "") + sq_name(to)
        b = self.copy()
        b._apply(m)
        if b.in_check():
            s += "#" if not b.legal_moves() else "+"
        return s

    # ---- game-end facts --------------------------------------------------
    def key(self):
        """Identity of the position for repetition: the en-passant square only
        counts when an en-passant capture is actually legal."""
        ep = None
        if self.ep is not None:
            pawn = "P" if self.white else "p"
            if any(m.to == self.ep and self.sq[m.frm] == pawn for m in self.legal_moves()):
                ep = self.ep
        return ("".join(self.sq), self.white, self.castling, ep)

    def insufficient_material(self):
        pieces = [(s, p) for s, p in enumerate(self.sq) if p not in ".Kk"]
        if any(p in "PpRrQq" for _, p in pieces):
            return False
        if len(pieces) <= 1:
            return True
        # Only bishops, all on squares of one colour: no mate is possible.
        if all(p in "Bb" for _, p in pieces):
            colours = {(s // 8 + s % 8) % 2 for s, _ in pieces}
            return len(colours) == 1
        return False
