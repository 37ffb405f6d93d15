/*
 * Generates moves as 32-bit words, with the move in the low half and an ordering score above it.
 * The work is split by purpose: captures with promotions, quiet moves, checks, and evasions for a
 * king in check. All read the current record's slider attacks, attack sets and blockers, and
 * capture_mask tells some of them which targets are wanted. A zero word ends each list and the
 * returned pointer stands on it, so the length is that pointer minus the start. Pinned pieces are
 * not held back here; the legality filter must still see the moves.
 */
#include "board/movegen.hpp"

#include "board/castling.hpp"
#include "board/checks.hpp"
#include "board/position.hpp"
#include "board/stats.hpp"
#include "board/tables.hpp"

namespace {

// Shifting by a negative count is undefined in C++, so a negative D becomes a right shift at
// compile time.
template <int D>
constexpr Bitboard shift(Bitboard b) {
  if constexpr (D > 0)
    return b << D;
  else
    return b >> -D;
}

// Pawn geometry of one side: a push, a capture towards the higher file, one towards the lower.
template <Color Us>
struct PawnDirs {
  static constexpr int PUSH = up<Us>();
  // From e4 (28) a white pawn captures on f5 (37) or d5 (35); from e5 (36) a black one captures on
  // f4 (29) or d4 (27).
  static constexpr int HIGH = Us == White ? 9 : -7;
  static constexpr int LOW = Us == White ? 7 : -9;
  // Without the file mask a pawn would wrap round the board edge: h4 is 31, and 31 + 9 = 40 is a6.
  static Bitboard towards_high(Bitboard pawns) { return shift<HIGH>(pawns & ~FILE_H); }
  static Bitboard towards_low(Bitboard pawns) { return shift<LOW>(pawns & ~FILE_A); }
  static Bitboard pushed(Bitboard pawns) { return shift<PUSH>(pawns); }
};

constexpr u32 QUEEN_PROMOTION_SCORE = u32(0x2100) << 16;
constexpr u32 DISCOVERED_CHECK_SCORE = u32(0x4000) << 16;

// The target takes bits 0 to 5 and the start square bits 6 to 11: e2-e4 is 12 * 64 + 28 = 796.
inline u32 word(Square from, Square to) { return u32(to | (from << 6)); }
// Looks up the piece standing on sq at this moment, so it must be called before the move is made.
inline u32 cs(Piece attacker, Square sq) {
  return u32(board_tables.capture_score[attacker][pos.board.square[sq]]);
}
inline u32 history_part(Piece piece, Square to) { return u32(history_score(piece, to)) << 16; }

template <Color Us>
Bitboard own_sliders() {
  const Bitboard* bb = pos.board.bb;
  return bb[own<Us>(LBISHOP)] | bb[own<Us>(DBISHOP)] | bb[own<Us>(ROOK)] | bb[own<Us>(QUEEN)];
}

// Writes the knight and slider moves onto `targets`, each word with its capture score (that of
// an empty square for a block).
template <Color Us>
inline u32* write_piece_moves(u32* list, Bitboard targets) {
  const Board& b = pos.board;
  const PlyState& st = cur();
  constexpr Piece knight = own<Us>(KNIGHT);
  for (Bitboard n = b.bb[knight]; n;) {
    const Square from = pop_lsb(n);
    // The attack sets include squares held by own pieces, so the caller must keep those out of
    // `targets`.
    for (Bitboard d = board_tables.knight_attacks[from] & targets; d;) {
      const Square to = pop_lsb(d);
      *list++ = word(from, to) | cs(knight, to);
    }
  }
  for (Bitboard s = own_sliders<Us>(); s;) {
    const Square from = pop_lsb(s);
    const Piece piece = b.piece_on(from);
    for (Bitboard d = st.slider_attacks[from] & targets; d;) {
      const Square to = pop_lsb(d);
      *list++ = word(from, to) | cs(piece, to);
    }
  }
  return list;
}

// Writes the quiet moves; with Positional only those whose gain reaches gain_margin, scored by
// that gain, otherwise all of them scored by the history table.
template <Color Us, bool Positional>
u32* write_quiet(u32* list) {
  constexpr Color Them = opposite<Us>;
  using P = PawnDirs<Us>;
  const Board& b = pos.board;
  const PlyState& st = cur();
  assert(sets_current(st));
  const Bitboard occ = b.bb[0] | b.bb[1];
  const Bitboard empty = ~occ;
  const Bitboard enemy_attacks = st.attacks[Them];
  const int margin = st.gain_margin;

  auto emit = [&](Piece piece, Square from, Square to, int flags) {
    u32 w = word(from, to) | u32(flags);
    if constexpr (Positional) {
      int g = stats.gain[piece][from * 64 + to];
      // The offset keeps small negative gains positive in the upper half, so they sort below
      // larger ones: a gain of -100 is stored as 16284.
      if (g >= margin) *list++ = (u32(g + 0x4000) << 16) | w;
    } else {
      *list++ = history_part(piece, to) | w;
    }
  };

  constexpr Piece king = own<Us>(KING);
  for (CastlingSide side : CASTLING_SIDES) {
    // The king's path includes its start square, so a king in check is refused without a separate
    // test.
    if (can_castle<Us>(side, occ, enemy_attacks)) {
      const CastlingMove& c = castling.move[Us][side];
      emit(king, c.king_from, c.king_to, FLAG_CASTLE);
    }
  }

  constexpr Piece pawn = own<Us>(PAWN);
  // Pushes to the last rank are left to generate_captures. A push that arrives on the third rank
  // must have started on the second, so the double step needs only one more empty square.
  Bitboard targets = P::pushed(b.bb[pawn]) & empty & ~relative_rank_mask<Us>(7);
  while (targets) {
    Square t = pop_lsb(targets);
    Square from = t - P::PUSH;
    // The double step is offered before the single step of the same pawn.
    if ((bit(t) & relative_rank_mask<Us>(2)) && (empty & bit(t + P::PUSH)))
      emit(pawn, from, t + P::PUSH, 0);
    emit(pawn, from, t, 0);
  }

  constexpr Piece knight = own<Us>(KNIGHT);
  for (Bitboard n = b.bb[knight]; n;) {
    Square from = pop_lsb(n);
    for (Bitboard d = board_tables.knight_attacks[from] & empty; d;)
      emit(knight, from, pop_lsb(d), 0);
  }
  for (Bitboard s = own_sliders<Us>(); s;) {
    Square from = pop_lsb(s);
    Piece piece = b.piece_on(from);
    for (Bitboard d = st.slider_attacks[from] & empty; d;) emit(piece, from, pop_lsb(d), 0);
  }
  Square k = king_square<Us>();
  // When no slider gives check, no enemy line is cut short by the king, so the attack set is exact
  // for the squares around it. In check it is not, and generate_evasions handles that case.
  for (Bitboard d = board_tables.king_attacks[k] & empty & ~enemy_attacks; d;)
    emit(king, k, pop_lsb(d), 0);
  *list = 0;
  return list;
}

}  // namespace

template <Color Us>
u32* generate_captures(u32* list) {
  constexpr Color Them = opposite<Us>;
  using P = PawnDirs<Us>;
  const Board& b = pos.board;
  const PlyState& st = cur();
  assert(sets_current(st));
  const Bitboard mask = st.capture_mask & b.bb[Them];
  const Bitboard occ = b.bb[0] | b.bb[1];
  const Bitboard enemy_king = b.bb[own<Them>(KING)];
  constexpr Piece pawn = own<Us>(PAWN);
  const Bitboard pawns = b.bb[pawn];
  constexpr Bitboard last_rank = relative_rank_mask<Us>(7);

  // Zero means no en-passant square; a1 can never be one. This capture is offered whatever
  // capture_mask holds, because its target square is empty.
  if (const Square ep_square = Square(st.ep_square)) {
    // Looking from the target with the enemy's pawn attacks finds the own pawns that can reach it:
    // from e6 these are d5 and f5.
    for (Bitboard p = board_tables.pawn_attacks[Them][ep_square] & pawns; p;)
      *list++ = word(pop_lsb(p), ep_square) | FLAG_EP |
                u32(board_tables.capture_score[pawn][own<Them>(PAWN)]);
  }

  for (Bitboard t = P::pushed(pawns & relative_rank_mask<Us>(6)) & ~occ; t;) {
    Square to = pop_lsb(t), from = to - P::PUSH;
    *list++ = word(from, to) | PROMO_QUEEN | QUEEN_PROMOTION_SCORE;
    // A knight promotion is offered here only when it attacks the enemy king; collect_legal adds
    // the others.
    if (board_tables.knight_attacks[to] & enemy_king) *list++ = word(from, to) | PROMO_KNIGHT;
  }

  // `delta` must be the shift that produced `targets`, since the start square is found by
  // subtracting it.
  auto capture_promotions = [&](Bitboard targets, int delta) {
    while (targets) {
      Square to = pop_lsb(targets), from = to - delta;
      *list++ = word(from, to) | PROMO_QUEEN | QUEEN_PROMOTION_SCORE | cs(EMPTY, to);
      if (board_tables.knight_attacks[to] & enemy_king)
        *list++ = word(from, to) | PROMO_KNIGHT | cs(pawn, to);
    }
  };
  capture_promotions(P::towards_high(pawns) & mask & last_rank, P::HIGH);
  capture_promotions(P::towards_low(pawns) & mask & last_rank, P::LOW);

  // If no wanted piece is attacked, no ordinary capture exists. Promotion pushes and en passant go
  // to squares this test does not cover, so they have to be written before it.
  if (!(mask & st.attacks[Us])) {
    *list = 0;
    return list;
  }

  auto pawn_captures = [&](Bitboard targets, int delta) {
    while (targets) {
      Square to = pop_lsb(targets);
      *list++ = word(to - delta, to) | cs(pawn, to);
    }
  };
  pawn_captures(P::towards_high(pawns) & mask & ~last_rank, P::HIGH);
  pawn_captures(P::towards_low(pawns) & mask & ~last_rank, P::LOW);

  constexpr Piece king = own<Us>(KING);
  Square k = king_square<Us>();
  // The enemy's attack set also covers its own defended pieces, so the king takes only undefended
  // ones.
  for (Bitboard d = board_tables.king_attacks[k] & mask & ~st.attacks[Them]; d;) {
    Square to = pop_lsb(d);
    *list++ = word(k, to) | cs(king, to);
  }
  list = write_piece_moves<Us>(list, mask);
  *list = 0;
  return list;
}

template <Color Us>
u32* generate_quiet(u32* list) {
  return write_quiet<Us, false>(list);
}

template <Color Us>
u32* generate_positional_quiet(u32* list) {
  return write_quiet<Us, true>(list);
}

template <Color Us>
u32* generate_checks(u32* list) {
  constexpr Color Them = opposite<Us>;
  const Board& b = pos.board;
  const PlyState& st = cur();
  assert(sets_current(st));
  const Bitboard occ = b.bb[0] | b.bb[1];
  const Square K = king_square<Them>();
  // Destinations the capture generator has not already offered; never the king itself.
  const Bitboard allowed = ~(st.capture_mask | b.bb[Us] | bit(K));
  // Own pieces that stand alone between an own slider and the enemy king: moving one off that line
  // gives check.
  const Bitboard discoverers = st.blockers[Us] & b.bb[Us];
  constexpr Piece pawn = own<Us>(PAWN);
  constexpr Piece knight = own<Us>(KNIGHT);
  constexpr Piece king = own<Us>(KING);

  for (Bitboard d = discoverers; d;) {
    Square from = pop_lsb(d);
    Piece piece = b.piece_on(from);
    // A move along the line would keep it closed and discover nothing.
    Bitboard to_set = allowed & ~board_tables.line_through[K][from];
    Bitboard dest;
    if (piece == pawn) {
      Bitboard push = board_tables.push_square[Us][from];
      if (push & relative_rank_mask<Us>(7)) continue;  // promotions come from the capture generator
      if (push & ~occ & to_set) *list++ = word(from, lsb(push)) | DISCOVERED_CHECK_SCORE;
      dest = board_tables.pawn_attacks[Us][from] & b.bb[Them] & to_set;
    } else if (piece == knight) {
      dest = board_tables.knight_attacks[from] & to_set;
    } else if (piece == king) {
      // The king may uncover a check too, but must still avoid attacked squares.
      dest = board_tables.king_attacks[from] & ~st.attacks[Them] & to_set;
    } else {
      dest = st.slider_attacks[from] & to_set;
    }
    while (dest) {
      Square to = pop_lsb(dest);
      *list++ = word(from, to) | DISCOVERED_CHECK_SCORE | cs(EMPTY, to);
    }
  }

  // The discoverers' moves off the line are already written, so leaving these pieces out below
  // prevents duplicates.
  const Bitboard direct = ~discoverers;
  // The table narrows the loop to knights that could check in one jump. The squares shared by the
  // jumps from the knight and from the king are the checking squares.
  for (Bitboard n = b.bb[knight] & board_tables.knight_two_step[K] & direct; n;) {
    Square from = pop_lsb(n);
    for (Bitboard d = board_tables.knight_attacks[from] & board_tables.knight_attacks[K] & allowed;
         d;) {
      Square to = pop_lsb(d);
      *list++ = word(from, to) | cs(knight, to);
    }
  }

  // Squares from which an own pawn would attack the king: for White against a king on g8 these are
  // f7 and h7.
  const Bitboard pawn_check_squares = board_tables.pawn_attacks[Them][K];
  // Pawns one step from promotion are skipped, as their moves belong to the capture generator.
  for (Bitboard p = b.bb[pawn] & board_tables.zone_of_two[K] & direct & ~relative_rank_mask<Us>(6);
       p;) {
    Square from = pop_lsb(p);
    for (Bitboard d =
             board_tables.pawn_attacks[Us][from] & pawn_check_squares & b.bb[Them] & allowed;
         d;) {
      Square to = pop_lsb(d);
      *list++ = word(from, to) | cs(pawn, to);
    }
    Bitboard push = board_tables.push_square[Us][from];
    if (push & ~occ & pawn_check_squares) *list++ = word(from, lsb(push));
  }

  // Lines cast from the king mark the squares where a bishop or queen would give check; a slider
  // that reaches one has a checking move.
  const Bitboard diagonal_checks = bishop_attacks(K, occ) & allowed;
  // A bishop never changes square colour, so only the one on the king's colour can check directly.
  const Bitboard bishops = is_light(K) ? b.bb[own<Us>(LBISHOP)] : b.bb[own<Us>(DBISHOP)];
  for (Bitboard s = (bishops | b.bb[own<Us>(QUEEN)]) & direct; s;) {
    Square from = pop_lsb(s);
    Piece piece = b.piece_on(from);
    for (Bitboard d = st.slider_attacks[from] & diagonal_checks; d;) {
      Square to = pop_lsb(d);
      *list++ = word(from, to) | cs(piece, to);
    }
  }
  // Queens are handled in both loops without duplicates, because no square lies both on a diagonal
  // and on a rank or file of the king.
  const Bitboard straight_checks = rook_attacks(K, occ) & allowed;
  for (Bitboard s = (b.bb[own<Us>(ROOK)] | b.bb[own<Us>(QUEEN)]) & direct; s;) {
    Square from = pop_lsb(s);
    Piece piece = b.piece_on(from);
    for (Bitboard d = st.slider_attacks[from] & straight_checks; d;) {
      Square to = pop_lsb(d);
      *list++ = word(from, to) | cs(piece, to);
    }
  }
  *list = 0;
  return list;
}

template <Color Us>
u32* generate_evasions(u32* list) {
  constexpr Color Them = opposite<Us>;
  using P = PawnDirs<Us>;
  const Board& b = pos.board;
  const PlyState& st = cur();
  assert(sets_current(st));
  const Bitboard mask = st.capture_mask;
  // With the full mask, quiet king steps and blocks are written too. With a narrower one they are
  // limited to the mask, except that promotions stay in.
  const bool all = mask == ALL_SQUARES;
  const Bitboard occ = b.bb[0] | b.bb[1];
  const Square k = king_square<Us>();
  constexpr Piece pawn = own<Us>(PAWN);
  constexpr Piece king = own<Us>(KING);

  Bitboard enemy_sliders = own_sliders<Them>() & board_tables.queen_lines[k];
  Bitboard slider_checkers = 0;
  for (Bitboard s = enemy_sliders; s;) {
    Square sq = pop_lsb(s);
    if (st.slider_attacks[sq] & bit(k)) slider_checkers |= bit(sq);
  }
  // Pawn and knight checkers are found by looking outwards from the king with the same kind of
  // attack.
  Bitboard checkers = (board_tables.pawn_attacks[Us][k] & b.bb[own<Them>(PAWN)]) |
                      (board_tables.knight_attacks[k] & b.bb[own<Them>(KNIGHT)]) | slider_checkers;

  // The king may not step back along the line of a checking slider: the attack sets do not
  // cover the square behind the king.
  Bitboard king_dest = board_tables.king_attacks[k] & ~(st.attacks[Them] | b.bb[Us]) & mask;
  Bitboard s = slider_checkers;
  for (int i = 0; i < 2 && s; i++) king_dest &= ~board_tables.line_through[k][pop_lsb(s)];

  auto write_king_moves = [&] {
    for (Bitboard d = king_dest; d;) {
      Square to = pop_lsb(d);
      *list++ = word(k, to) | cs(king, to);
    }
  };

  // Against two checkers only the king can help. The branch also covers an empty set, for which
  // lsb below would have no square to return.
  if (more_than_one(checkers) || !checkers) {
    write_king_moves();
    *list = 0;
    return list;
  }

  const Square c = lsb(checkers);
  const Bitboard pawns = b.bb[pawn];
  // ep_square 0 means none: a checking pawn on its second rank did not just double-step.
  if ((mask & bit(c)) && st.ep_square && st.ep_square == c + P::PUSH) {
    // The pawn that just double-stepped is the checker: on d5 (35) against White, the square
    // behind it is 35 + 8 = 43, d6. Capturing there removes it.
    const Square ep_square = Square(st.ep_square);
    for (Bitboard p = board_tables.pawn_attacks[Them][ep_square] & pawns; p;)
      *list++ = word(pop_lsb(p), ep_square) | FLAG_EP |
                u32(board_tables.capture_score[pawn][own<Them>(PAWN)]);
  }
  for (Bitboard p = board_tables.pawn_attacks[Them][c] & pawns; p;) {
    Square from = pop_lsb(p);
    // A capture that promotes is written even when the mask leaves the checker out; an ordinary
    // pawn capture has to be in the mask.
    if (bit(c) & relative_rank_mask<Us>(7))
      *list++ = word(from, c) | PROMO_QUEEN | QUEEN_PROMOTION_SCORE | cs(EMPTY, c);
    else if (mask & bit(c))
      *list++ = word(from, c) | cs(pawn, c);
  }
  write_king_moves();

  const Bitboard block = board_tables.between[k][c];
  // No test for occupied squares is needed: the checker sees the king, so the squares between them
  // are empty.
  for (Bitboard t = P::pushed(pawns) & block; t;) {
    Square to = pop_lsb(t), from = to - P::PUSH;
    if (bit(to) & relative_rank_mask<Us>(7))
      *list++ = word(from, to) | PROMO_QUEEN | QUEEN_PROMOTION_SCORE;
    else if (all)
      *list++ = word(from, to);
  }
  if (all) {
    // The square passed over may lie off the checking line, so it needs its own test for being
    // empty. For e2-e4 the start is found as 28 - 16 = 12.
    Bitboard singles = P::pushed(pawns & relative_rank_mask<Us>(1)) & ~occ;
    for (Bitboard t = P::pushed(singles) & block & relative_rank_mask<Us>(3); t;) {
      Square to = pop_lsb(t);
      *list++ = word(to - 2 * P::PUSH, to);
    }
  }
  // Knights and sliders either block or take the checker. Neither target holds an own piece, as
  // write_piece_moves requires.
  list = write_piece_moves<Us>(list, (block | bit(c)) & mask);
  *list = 0;
  return list;
}

template u32* generate_captures<White>(u32*);
template u32* generate_captures<Black>(u32*);
template u32* generate_quiet<White>(u32*);
template u32* generate_quiet<Black>(u32*);
template u32* generate_positional_quiet<White>(u32*);
template u32* generate_positional_quiet<Black>(u32*);
template u32* generate_checks<White>(u32*);
template u32* generate_checks<Black>(u32*);
template u32* generate_evasions<White>(u32*);
template u32* generate_evasions<Black>(u32*);
