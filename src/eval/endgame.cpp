/*
 * Finds endings in which the side ahead can do little with its advantage, and caps that side's
 * scale. The sign of the score picks the side, `rules` tells the endings apart by piece counts,
 * and the pattern functions above it return a cap from 0 to 15. `View` shows them the position
 * from the ahead side, so ranks and squares are written as White sees them and mirrored for Black.
 * The board comes from the global `pos` and the attack sets, passers and turn from the `PlyState`,
 * so both must describe the same position.
 */
#include "eval/endgame.hpp"

#include <cstdlib>
#include <initializer_list>

#include "board/position.hpp"
#include "board/tables.hpp"
#include "eval/bitbase.hpp"
#include "eval/bitcount.hpp"

namespace {

inline bool within_one(int a, int b) {
  // Files and ranks are compared separately because square numbers wrap at the board edge: h1 is 7
  // and a2 is 8, yet their files are seven apart.
  return std::abs(file_of(a) - file_of(b)) <= 1 && std::abs(rank_of(a) - rank_of(b)) <= 1;
}
// Relative rank counted 1..8 as chess players do.
template <Color Us>
inline int rank_no(int sq) {
  return relative_rank<Us>(sq) + 1;
}
// Mirrors ranks but keeps files: for Black, A7 (48) becomes 48 ^ 56 = 8, which is a2.
template <Color Us>
inline Bitboard squares(std::initializer_list<int> white_view) {
  Bitboard b = 0;
  for (int s : white_view) b |= bit(relative_square<Us>(s));
  return b;
}
// A file strictly between the d- and e-files' sides: one of the two centre files lies between.
inline bool centre_file_between(int a, int b) {
  int lo = file_of(a) < file_of(b) ? file_of(a) : file_of(b);
  int hi = file_of(a) < file_of(b) ? file_of(b) : file_of(a);
  // The first test finds the d-file strictly between, the second the e-file. Files c and e (2, 4)
  // pass by the first, d and f (3, 5) by the second, while d and e fail both.
  return (lo < 3 && hi > 3) || (lo < 4 && hi > 4);
}

template <Color Us>
struct View {
  static constexpr Color Them = opposite<Us>;
  const Board& b = pos.board;
  const PlyState& st;
  explicit View(const PlyState& s) : st(s) {}
  Bitboard pawns(Color c) const { return b.bb[PAWN + int(c)]; }
  Bitboard bishops(Color c) const { return b.bb[LBISHOP + int(c)] | b.bb[DBISHOP + int(c)]; }
  Bitboard knights(Color c) const { return b.bb[KNIGHT + int(c)]; }
  Bitboard rooks(Color c) const { return b.bb[ROOK + int(c)]; }
  Bitboard queens(Color c) const { return b.bb[QUEEN + int(c)]; }
  Square king(Color c) const { return king_square(c); }
  // Pawns, minor pieces and queens; only the king and rooks are left out.
  Bitboard others(Color c) const { return b.bb[c] & ~b.bb[KING + int(c)] & ~b.bb[ROOK + int(c)]; }
  bool them_to_move() const { return st.turn == Them; }
  bool us_to_move() const { return st.turn == Us; }
  Bitboard rank_n(int n) const { return relative_rank_mask<Us>(n - 1); }
  Bitboard ahead_adjacent_or_level(Square sq) const {
    return Us == White ? board_tables.adjacent_ahead[sq] : board_tables.adjacent_behind[sq];
  }
  Bitboard behind_adjacent_or_level(Square sq) const {
    return Us == White ? board_tables.adjacent_behind[sq] : board_tables.adjacent_ahead[sq];
  }
  // The enemy king's front span toward our first rank, or an adjacent file at its rank or below.
  Bitboard in_front_of_their_king() const {
    const Square k = king(Them);
    return board_tables.front_span[Them][k] | behind_adjacent_or_level(k);
  }
  bool opposite_bishops() const {
    return ((b.bb[own<Us>(LBISHOP)] && b.bb[own<Them>(DBISHOP)]) ||
            (b.bb[own<Us>(DBISHOP)] && b.bb[own<Them>(LBISHOP)]));
  }
  // Colour of our only bishop's squares.
  Bitboard our_bishop_colour() const {
    // Without a light-square bishop this answers dark, so it means something only when Us has
    // exactly one bishop, as `rules` checks before calling the bishop patterns.
    return b.bb[own<Us>(LBISHOP)] ? LIGHT_SQUARES : DARK_SQUARES;
  }
};

template <Color Us>
int bishop_pawn_vs_bishop(const View<Us>& v, Square p) {
  constexpr Color Them = opposite<Us>;
  const Square k = v.king(Them);
  const bool king_in_front = board_tables.front_span[Us][p] & bit(k);
  // With bishops on the same colour, the draw needs the king in the pawn's path on a square our
  // bishop can never attack.
  if (!v.opposite_bishops()) return king_in_front && !(v.our_bishop_colour() & bit(k)) ? 0 : 15;
  if (rank_no<Us>(p) <= 5 || (king_in_front && rank_no<Us>(p) <= 6)) return 0;
  for (Bitboard bs = v.bishops(Them); bs;) {
    Square s = pop_lsb(bs);
    Bitboard a = v.st.slider_attacks[s];
    // A bishop that already watches the pawn's path, or that can take the pawn at once, holds the
    // draw; giving itself up for the last pawn leaves a lone bishop, which cannot mate.
    if (rank_no<Us>(s) <= 5 && (a & board_tables.front_span[Us][p])) return 0;
    if (v.them_to_move() && (a & v.pawns(Us))) return 0;
  }
  return 15;
}

template <Color Us>
int bishop_pawn_vs_knight(const View<Us>& v, Square p) {
  constexpr Color Them = opposite<Us>;
  const Square k = v.king(Them);
  if ((board_tables.front_span[Us][p] & bit(k)) && !(v.our_bishop_colour() & bit(k))) return 0;
  if (v.them_to_move())
    for (Bitboard ns = v.knights(Them); ns;)
      if (board_tables.knight_attacks[pop_lsb(ns)] & v.pawns(Us)) return 0;
  return 15;
}

template <Color Us>
int bishop_two_pawns_vs_bishop(const View<Us>& v) {
  constexpr Color Them = opposite<Us>;
  if (!v.opposite_bishops()) return 15;
  const Bitboard ps = v.pawns(Us);
  // `hi` is the more advanced pawn and `lo` the one further back, for either colour.
  const Square lo = nearest<Us>(ps), hi = farthest<Us>(ps), k = v.king(Them);
  if (file_of(lo) == file_of(hi)) {
    if (rank_no<Us>(hi) <= 4 ||
        ((board_tables.front_span[Us][hi] & bit(k)) && rank_no<Us>(hi) <= 6))
      return 0;
    return 15;
  }
  if (std::abs(file_of(lo) - file_of(hi)) != 1 || (v.our_bishop_colour() & bit(k))) return 15;
  const Bitboard x = board_tables.king_attacks[k] | bit(k);
  // `f` is the square in front of the leading pawn, `g` the square beside it on the other pawn's
  // file. White pawns on d4 and e5 give e6 and d5. The draw needs king and bishop each to cover
  // both squares, the king's own square counting as covered.
  const int f = hi + up<Us>(), g = (hi & 56) | file_of(lo);
  const Bitboard fg = bit(f) | bit(g);
  const Bitboard theirs = v.bishops(Them);
  if (!theirs) return 15;
  const Bitboard a = v.st.slider_attacks[nearest<Us>(theirs)];
  return ((x & fg) == fg && (a & fg) == fg) ? 0 : 15;
}

template <Color Us>
int rook_pawn_vs_rook(const View<Us>& v, Square p) {
  constexpr Color Them = opposite<Us>;
  const int r = rank_no<Us>(p);
  const Bitboard others = v.others(Them);
  if (others & (board_tables.front_span[Them][p] | v.behind_adjacent_or_level(p))) return 15;
  // Full draws score 0, but 4 if the defender has more than king and rooks. Units behind the pawn,
  // or beside it on an adjacent file, have already ended the function.
  const int d = others ? 4 : 0;
  const Square wk = v.king(Us), bk = v.king(Them);
  const Bitboard their_rooks = v.rooks(Them), our_rook = v.rooks(Us);
  const int rook = our_rook ? lsb(our_rook) : 0;
  const Bitboard our_rook_attacks = our_rook ? v.st.slider_attacks[rook] : 0;
  const Bitboard their_king_attacks = board_tables.king_attacks[bk];
  const Bitboard diagonal_front = board_tables.pawn_attacks[Us][p];
  const bool our_king_safe = !(v.st.attacks[Them] & bit(wk));
  int value = 15;
  if (board_tables.front_span[Us][p] & bit(bk)) {
    if (r <= 4) {
      value = d;
    } else if (r == 5) {
      // The defending rook holds the sixth rank while our king is no further than the fifth. The
      // exception is our rook being able to move at once to a square diagonally ahead of the pawn
      // that their king does not cover.
      if (rank_no<Us>(wk) <= 5 && (their_rooks & v.rank_n(6)) && rank_no<Us>(bk) >= 7 &&
          !(v.us_to_move() && (our_rook_attacks & diagonal_front & ~their_king_attacks)))
        value = d;
    } else if (their_rooks & (v.rank_n(1) | v.rank_n(2))) {
      if (!(v.us_to_move() && our_king_safe && within_one(wk, p))) value = d;
    }
    // A rook on the back rank far enough from its king can check from the side: with the king on
    // g8, a rook on d8 qualifies and one on e8 does not.
    int bf = file_of(bk);
    if (bf == 1 || bf == 2 || bf == 6 || bf == 7)
      for (Bitboard rs = their_rooks & v.rank_n(8); rs;)
        if (centre_file_between(pop_lsb(rs), bk) && !(our_rook & v.rank_n(8))) lower(value, d);
    return value;
  }
  // Here the king is beside the pawn's path but still reaches the promotion square; 56 + file is
  // that square for White and is mirrored for Black.
  if (their_king_attacks & bit(relative_square<Us>(56 + file_of(p)))) {
    if (r <= 5 && rank_no<Us>(wk) <= 5 && (their_rooks & v.rank_n(6))) value = d;
    const bool exceptions_void =
        r == 6 && (their_rooks & (v.rank_n(1) | v.rank_n(2))) && v.them_to_move();
    // Our king escapes if it can step diagonally ahead of the pawn out of their king's reach, or
    // stands next to the pawn and is not in check. With the pawn on the sixth, their rook on our
    // first two ranks and their move, neither helps.
    const bool escape = (board_tables.king_attacks[wk] & diagonal_front & ~their_king_attacks) ||
                        (our_king_safe && within_one(wk, p));
    if (exceptions_void || !escape) lower(value, d);
  }
  // Our rook is stuck in front of its own rook pawn with theirs behind it, and their king waits on
  // the far side of the board, as with a pawn on a7 and the king on g7.
  if ((our_rook & board_tables.front_span[Us][p]) &&
      (their_rooks & board_tables.front_span[Them][p]) &&
      (bit(bk) & squares<Us>({A7, B7, G7, H7})) && (file_of(p) == 0 || file_of(p) == 7) &&
      centre_file_between(bk, p))
    lower(value, d);
  return value;
}

template <Color Us>
int rook_two_pawns_vs_rook(const View<Us>& v) {
  constexpr Color Them = opposite<Us>;
  const Bitboard ps = v.pawns(Us);
  const Square lo = nearest<Us>(ps), hi = farthest<Us>(ps), bk = v.king(Them);
  if (v.others(Them) & (ranks_ahead<Us>(lo) | rank_mask(lo))) return 15;
  if (file_of(lo) == file_of(hi)) return (board_tables.front_span[Us][hi] & bit(bk)) ? 8 : 15;
  const bool rook_pawn =
      file_of(lo) == 0 || file_of(lo) == 7 || file_of(hi) == 0 || file_of(hi) == 7;
  // Pawns on g5 and h6, say, are stopped by a king on g6 or h7 with a rook on the sixth or seventh
  // rank.
  if (std::abs(file_of(lo) - file_of(hi)) == 1 && rook_pawn && rank_no<Us>(hi) == 6 &&
      rank_no<Us>(lo) == 5 && (shift_up<Us>(ps) & bit(bk)) &&
      (v.rooks(Them) & (v.rank_n(6) | v.rank_n(7))))
    return 5;
  return 15;
}

// The blocks are tried in turn and more than one may apply to the same position.
template <Color Us>
void rules(int& score, int& scale, MaterialEntry entry, const PlyState& st) {
  constexpr Color Them = opposite<Us>;
  const View<Us> v(st);
  const Board& b = v.b;
  const Bitboard ps = v.pawns(Us), theirs = v.pawns(Them);
  const int np = popcount(ps);
  const Square bk = v.king(Them);
  const bool minors = v.knights(Us) || v.bishops(Us);

  if (bishop_pawns_only<Us>(entry)) {
    if (!(ps & ~(FILE_A | FILE_H)) && !v.knights(Us) && !v.rooks(Us) && !v.queens(Us)) {
      const Bitboard a_corner = squares<Us>({A7, B7, A8, B8}),
                     h_corner = squares<Us>({G7, H7, G8, H8});
      // The bishop must not control the corner where the pawn would queen.
      const Bitboard a_colour = squares_like(relative_square<Us>(A8)),
                     h_colour = squares_like(relative_square<Us>(H8));
      if ((!(ps & FILE_H) && !(v.bishops(Us) & a_colour) && (bit(bk) & a_corner)) ||
          (!(ps & FILE_A) && !(v.bishops(Us) & h_colour) && (bit(bk) & h_corner))) {
        score /= 2;
        int value = 1;
        // `!ps` must come first, since `nearest` needs a non-empty set.
        if (!ps || !(theirs & v.ahead_adjacent_or_level(nearest<Us>(ps))) ||
            (np == 1 && popcount(theirs) == 1))
          value = 0;
        lower(scale, value);
      }
      if (shift_up<Us>(ps & v.rank_n(6)) & theirs) {
        if ((!(ps & FILE_H) && (bit(bk) & squares<Us>({A7, B7, C7, A8, B8, C8}))) ||
            (!(ps & FILE_A) && (bit(bk) & squares<Us>({F7, G7, H7, F8, G8, H8}))))
          lower(scale, 1);
      }
    }
    if (!v.bishops(Us) && np == 1) {
      const Square p = lsb(ps);
      // The table knows only the two kings and the pawn, so a lost win still leaves 1 when the
      // defender has other units.
      if (kpk_won<Us>(st.turn == Us, p, v.king(Us), bk))
        lower(scale, 15);
      else
        lower(scale, (b.bb[Them] & ~b.bb[own<Them>(KING)]) ? 1 : 0);
    }
  }

  if (!v.rooks(Us) && !v.queens(Us) && !v.knights(Us) && popcount(v.bishops(Us)) == 1 && np >= 1) {
    if (np == 1 && v.bishops(Them))
      lower(scale, bishop_pawn_vs_bishop<Us>(v, lsb(ps)));
    else if (np == 1 && v.knights(Them))
      lower(scale, bishop_pawn_vs_knight<Us>(v, lsb(ps)));
    else if (np == 2 && v.bishops(Them))
      lower(scale, bishop_two_pawns_vs_bishop<Us>(v));
  } else if ((v.rooks(Us) || v.queens(Us)) && !minors) {
    if (!ps && !v.rooks(Us) && !(b.bb[Them] & ~b.bb[own<Them>(KING)] & ~theirs) &&
        popcount(theirs) == 1) {
      const Square p = lsb(theirs);
      int value = 15;
      // A queen against a pawn one step from promotion: rook and bishop pawns offer stalemate
      // defences, unless our queen or king already stands in the pawn's path.
      if ((bit(p) & squares<Us>({A2, C2, F2, H2})) && (board_tables.king_attacks[bk] & bit(p)) &&
          !(board_tables.front_span[Them][p] & (v.queens(Us) | b.bb[own<Us>(KING)])))
        value = (file_of(p) == 0 || file_of(p) == 7) ? 1 : 2;
      lower(scale, value);
    } else if (!v.queens(Us) && popcount(v.rooks(Us)) == 1 && np <= 3) {
      const Bitboard region = v.in_front_of_their_king();
      const bool no_passer = !(ps & st.passers);
      if (np == 0) {
        if (theirs) {
          const int lowest = nearest<Us>(theirs);  // nearest to our first rank
          // Their most advanced pawn is not faced by our king, and their king stands next to a
          // pawn on our second rank.
          bool fortress = !(board_tables.front_span[Them][lowest] & b.bb[own<Us>(KING)]) &&
                          (board_tables.king_attacks[bk] & theirs & v.rank_n(2));
          lower(scale, fortress ? 0 : 15);
        }
      } else if (v.rooks(Them)) {
        if (np == 1) {
          lower(scale, rook_pawn_vs_rook<Us>(v, lsb(ps)));
        } else if (np == 2) {
          // When the defender has pawns, the test of blocked pawns replaces the pawn patterns.
          if (theirs)
            lower(scale, (no_passer && !(ps & ~region)) ? 1 : 15);
          else
            lower(scale, rook_two_pawns_vs_rook<Us>(v));
        } else if (popcount(theirs) >= 2) {
          // Three pawns against at least two: their front or rear pawn must touch another pawn.
          const bool chain = (board_tables.king_attacks[farthest<Us>(theirs)] & theirs) ||
                             (board_tables.king_attacks[nearest<Us>(theirs)] & theirs);
          lower(scale, (no_passer && chain && !(ps & ~region)) ? 2 : 15);
        }
      }
    }
  }

  // Stalemate: a king with only pawns, to move and not in check, has no flight square, pawn
  // capture or push. A neighbouring square held by its own pawn counts as a flight square unless
  // we attack it, so some stalemates are not caught here.
  if (!(b.bb[Them] & ~b.bb[own<Them>(KING)] & ~theirs) && v.them_to_move() &&
      !(st.attacks[Us] & bit(bk)) && !(board_tables.king_attacks[bk] & ~st.attacks[Us]) &&
      !(st.pawn_attacks[Them] & b.bb[Us]) && !(shift_up<Them>(theirs) & ~(b.bb[0] | b.bb[1])))
    scale = 0;
}

}  // namespace

// A score of exactly 0 is handled as if Black were ahead.
void apply_endgame_rules(int& score, int& scale, MaterialEntry entry, const PlyState& st) {
  if (score > 0)
    rules<White>(score, scale, entry, st);
  else
    rules<Black>(score, scale, entry, st);
}
