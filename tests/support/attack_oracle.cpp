/*
 * Rebuilds both colours' attack and blocker sets by walking the board square by square, so a set
 * maintained elsewhere can be compared with it or replaced by it. The result depends on the board
 * alone, not on sets already stored in the current record.
 */
#include "support/attack_oracle.hpp"

#include "board/checks.hpp"
#include "board/position.hpp"
#include "board/tables.hpp"

AttackSets attack_sets_from_scratch() {
  const Board& b = pos.board;
  const Bitboard occ = b.bb[0] | b.bb[1];
  AttackSets r{};
  for (Square s = A1; s <= H8; ++s) {
    int p = b.square[s];
    if (!p) continue;
    int c = p & 1;
    Bitboard a = 0;
    // The low bit of a piece code is its colour. Codes that reach the range tests are bishops up
    // to 9, rooks at 10 and 11, queens above.
    if (is_pawn(p))
      a = board_tables.pawn_attacks[c][s];
    else if ((p >> 1) == 2)
      a = board_tables.knight_attacks[s];
    else if (is_king(p))
      a = board_tables.king_attacks[s];
    else if (p <= 9)
      a = bishop_rays(s, occ);
    else if (p <= 11)
      a = rook_rays(s, occ);
    else
      a = bishop_rays(s, occ) | rook_rays(s, occ);
    r.attacks[c] |= a;
    if (!is_slider(p)) continue;
    int k = king_square(Color(c ^ 1));
    Bitboard lines = p <= 9    ? board_tables.bishop_lines[s]
                     : p <= 11 ? board_tables.rook_lines[s]
                               : board_tables.queen_lines[s];
    if (!(lines & bit(k))) continue;
    // Exactly one unit between counts: a rook on a1 facing a king on a8 with only a4 filled gives
    // a4, with a4 and a5 filled nothing.
    Bitboard between = board_tables.between[s][k] & occ;
    if (between && !more_than_one(between)) r.blockers[c] |= between;
  }
  return r;
}

void fill_attack_sets() {
  AttackSets a = attack_sets_from_scratch();
  PlyState& st = cur();
  st.attacks[0] = a.attacks[0];
  st.attacks[1] = a.attacks[1];
  st.blockers[0] = a.blockers[0];
  st.blockers[1] = a.blockers[1];
  mark_sets_current(st);  // the sets the generators and make-move's check read
}
