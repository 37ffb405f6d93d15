/*
 * Builds for each side the union of the squares it attacks and the set of pieces standing alone
 * between one of its sliders and the enemy king. Slider rays are read from slider_attacks, not
 * recomputed, so these must already match the board. Marking the record current satisfies the
 * asserts of its readers.
 */
#include "board/attack_sets.hpp"

#include "board/checks.hpp"
#include "board/position.hpp"
#include "board/tables.hpp"

namespace {

template <Color Us>
void side_sets(PlyState& st) {
  const Board& b = pos.board;
  const Bitboard occ = b.bb[0] | b.bb[1];
  Bitboard a = pawn_attack_set<Us>(b.bb[own<Us>(PAWN)]);
  for (Bitboard n = b.bb[own<Us>(KNIGHT)]; n;) a |= board_tables.knight_attacks[pop_lsb(n)];
  a |= board_tables.king_attacks[king_square<Us>()];
  const int k = king_square<opposite<Us>>();
  const Bitboard queens = b.bb[own<Us>(QUEEN)];
  const Bitboard diagonal = b.bb[own<Us>(LBISHOP)] | b.bb[own<Us>(DBISHOP)] | queens;
  const Bitboard straight = b.bb[own<Us>(ROOK)] | queens;
  Bitboard blockers = 0;
  for (Bitboard s = diagonal | straight; s;) {
    int sq = pop_lsb(s);
    a |= st.slider_attacks[sq];
    Bitboard lines = ((diagonal & bit(sq)) ? board_tables.bishop_lines[sq] : 0) |
                     ((straight & bit(sq)) ? board_tables.rook_lines[sq] : 0);
    if (!(lines & bit(k))) continue;
    // Either colour counts. Rook a1, king a8: one piece on a4 is a blocker, but with a second on
    // a6 neither is.
    Bitboard between = board_tables.between[sq][k] & occ;
    if (between && !more_than_one(between)) blockers |= between;
  }
  st.attacks[Us] = a;
  st.blockers[Us] = blockers;
}

}  // namespace

void compute_attack_sets() {
  PlyState& st = cur();
  side_sets<White>(st);
  side_sets<Black>(st);
  mark_sets_current(st);
}
