/*
 * Rejects generated moves that expose the own king, and builds the legal move list by running the
 * generators into a buffer of words and filtering each word. Both parts rely on the attack and
 * blocker sets of the current record.
 */
#include "board/legality.hpp"

#include "board/checks.hpp"
#include "board/movegen.hpp"
#include "board/position.hpp"
#include "board/tables.hpp"

template <Color Us>
bool passes_legality_filter(Move move) {
  constexpr Color Them = opposite<Us>;
  const Board& b = pos.board;
  const PlyState& st = cur();
  assert(sets_current(st));
  const Square from = move.from(), to = move.to();
  const Square k = king_square<Us>();
  // An own piece among the enemy's blockers is pinned: it may move only along the line through its
  // king.
  if ((st.blockers[Them] & bit(from)) && !(board_tables.line_through[k][from] & bit(to)))
    return false;
  if (move.is_en_passant() && rank_of(k) == rank_of(from)) {
    Bitboard straight = b.bb[own<Them>(ROOK)] | b.bb[own<Them>(QUEEN)];
    if (straight & rank_mask(k)) {
      // Both pawns leave the rank together, so the blocker set, which needs a lone piece, misses
      // this case. For e5xd6 the victim is on 43 ^ 8 = 35, d5.
      Bitboard occ = (b.bb[0] | b.bb[1]) ^ bit(from) ^ bit(to ^ 8);
      if (rook_attacks(k, occ) & straight & rank_mask(k)) return false;
    }
  }
  return true;
}

bool passes_legality_filter_any(Move move) {
  return cur().turn == White ? passes_legality_filter<White>(move)
                             : passes_legality_filter<Black>(move);
}

namespace {

template <Color Us>
int collect_legal(Move* out) {
  PlyState& st = cur();
  u32 words[256];
  int n = 0;
  // The zero word ends the list, so reading w[1] below stays within what the generator wrote.
  auto take = [&](const u32* w) {
    for (; *w; w++) {
      Move m = word_move(*w);
      if (!passes_legality_filter<Us>(m)) continue;
      out[n++] = m;
      if (m.flags() == PROMO_QUEEN) {
        const Square from = m.from(), to = m.to();
        out[n++] = Move(from, to, PROMO_ROOK);
        out[n++] = Move(from, to, is_light(to) ? PROMO_LBISHOP : PROMO_DBISHOP);
        // The capture generator already wrote the knight promotion when it checks.
        bool knight_given = w[1] && word_move(w[1]) == Move(from, to, PROMO_KNIGHT);
        if (!knight_given) out[n++] = Move(from, to, PROMO_KNIGHT);
      }
    }
  };
  // The generators take their targets from capture_mask, so the caller's value is put back at the
  // end. ALL_SQUARES makes the evasion generator write blocks and quiet king steps too.
  Bitboard saved_mask = st.capture_mask;
  if (st.attacks[opposite<Us>] & bit(king_square<Us>())) {
    st.capture_mask = ALL_SQUARES;
    generate_evasions<Us>(words);
    take(words);
  } else {
    st.capture_mask = pos.board.bb[opposite<Us>];
    generate_captures<Us>(words);
    take(words);
    generate_quiet<Us>(words);
    take(words);
  }
  st.capture_mask = saved_mask;
  return n;
}

}  // namespace

int generate_legal_moves(Move* out) {
  return cur().turn == White ? collect_legal<White>(out) : collect_legal<Black>(out);
}

template bool passes_legality_filter<White>(Move);
template bool passes_legality_filter<Black>(Move);
