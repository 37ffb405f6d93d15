/*
 * Fills board_tables, which the rest of the board code indexes by square, piece code or FEN
 * letter. Order matters: init_geometry builds the line tables and from them the blocker masks, and
 * init_attack_table needs those masks to enumerate occupancies and store the walked rays under
 * their magic index. The capture scores, FEN letters and Zobrist keys depend on no other table.
 * init_geometry only ORs bits into its square sets, so it relies on board_tables starting zeroed,
 * as static storage does.
 */
#include "board/tables.hpp"

#include <cstdlib>
#include <cstring>

Tables board_tables;
bool popcnt_instruction = false;

namespace {

bool on_board(int f, int r) { return f >= 0 && f < 8 && r >= 0 && r < 8; }

// The first occupied square on a ray is included before the walk stops, so the result holds
// captures and also squares of the slider's own side.
Bitboard walk(Square sq, Bitboard occ, const int (*dirs)[2]) {
  Bitboard result = 0;
  for (int d = 0; d < 4; d++) {
    int f = file_of(sq) + dirs[d][0], r = rank_of(sq) + dirs[d][1];
    while (on_board(f, r)) {
      result |= bit(f + 8 * r);
      if (occ & bit(f + 8 * r)) break;
      f += dirs[d][0];
      r += dirs[d][1];
    }
  }
  return result;
}

const int BishopDirs[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
const int RookDirs[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

int sign(int x) { return (x > 0) - (x < 0); }

}  // namespace

Bitboard bishop_rays(Square sq, Bitboard occ) { return walk(sq, occ, BishopDirs); }
Bitboard rook_rays(Square sq, Bitboard occ) { return walk(sq, occ, RookDirs); }

void init_geometry() {
  for (int i = 0; i < 64; i++) {
    for (int j = 0; j < 64; j++) {
      if (i == j) continue;
      int df = file_of(j) - file_of(i), dr = rank_of(j) - rank_of(i);
      int adf = std::abs(df), adr = std::abs(dr);
      int d = adf > adr ? adf : adr;
      Bitboard b = bit(j);
      // The bound on d rules out three squares straight along a line, which also sum to 3.
      if (adf + adr == 3 && d <= 2) board_tables.knight_attacks[i] |= b;
      if (d == 1) board_tables.king_attacks[i] |= b;
      if (d <= 2) board_tables.zone_of_two[i] |= b;
      if (adf == 1 && dr == 1) board_tables.pawn_attacks[White][i] |= b;
      if (adf == 1 && dr == -1) board_tables.pawn_attacks[Black][i] |= b;
      if (df == 0) board_tables.file_line[i] |= b;
      if (dr == 0) board_tables.rank_line[i] |= b;
      if (df == dr) board_tables.diagonal[i] |= b;
      if (df == -dr) board_tables.anti_diagonal[i] |= b;
      // Squares beside i on the same rank land in both adjacent_ahead and adjacent_behind.
      if (adf == 1 && dr >= 0) board_tables.adjacent_ahead[i] |= b;
      if (adf == 1 && dr <= 0) board_tables.adjacent_behind[i] |= b;
      if (df == 0 && dr > 0) board_tables.front_span[White][i] |= b;
      if (df == 0 && dr < 0) board_tables.front_span[Black][i] |= b;
    }
    if (rank_of(i) < 7) board_tables.push_square[White][i] = bit(i + 8);
    if (rank_of(i) > 0) board_tables.push_square[Black][i] = bit(i - 8);
    board_tables.rook_lines[i] = board_tables.file_line[i] | board_tables.rank_line[i];
    board_tables.bishop_lines[i] = board_tables.diagonal[i] | board_tables.anti_diagonal[i];
    board_tables.queen_lines[i] = board_tables.rook_lines[i] | board_tables.bishop_lines[i];
    // Picks the longer of the two diagonals: from a4 the one to e8 has four other squares, the one
    // to d1 three.
    bool low_quadrant = file_of(i) < 4 && rank_of(i) < 4;
    bool high_quadrant = file_of(i) >= 4 && rank_of(i) >= 4;
    board_tables.central_diagonal[i] =
        (low_quadrant || high_quadrant) ? board_tables.diagonal[i] : board_tables.anti_diagonal[i];
    board_tables.bishop_mask[i] = board_tables.bishop_lines[i] & 0x007E7E7E7E7E7E00ULL;
    // An edge square ends a ray whether occupied or not, so it is left out unless the rook itself
    // stands on that edge. From a1 this keeps a2-a7 and b1-g1, 12 squares.
    Bitboard rm = board_tables.rook_lines[i];
    if (file_of(i) != 0) rm &= ~FILE_A;
    if (rank_of(i) != 0) rm &= ~RANK_1;
    if (file_of(i) != 7) rm &= ~FILE_H;
    if (rank_of(i) != 7) rm &= ~RANK_8;
    board_tables.rook_mask[i] = rm;
  }
  for (int i = 0; i < 64; i++) {
    for (int k = 0; k < 64; k++)
      if (board_tables.knight_attacks[k] & board_tables.knight_attacks[i])
        board_tables.knight_two_step[i] |= bit(k);
    for (int j = 0; j < 64; j++) {
      if (i == j) continue;
      if (board_tables.queen_lines[i] & bit(j)) {
        // From a1 to c3 the step is 8 + 1 = 9, so only b2 is set; neighbouring squares get an
        // empty set.
        int step = sign(rank_of(j) - rank_of(i)) * 8 + sign(file_of(j) - file_of(i));
        for (int s = i + step; s != j; s += step) board_tables.between[i][j] |= bit(s);
      }
      if (board_tables.bishop_lines[i] & bit(j))
        board_tables.line_through[i][j] =
            board_tables.bishop_lines[i] & board_tables.bishop_lines[j];
      if (board_tables.rook_lines[i] & bit(j))
        board_tables.line_through[i][j] = board_tables.rook_lines[i] & board_tables.rook_lines[j];
    }
  }
}

namespace {

void fill_block(Bitboard* table, Square sq, Bitboard mask, u64 magic, int shift, int offset,
                bool bishop) {
  // Twelve is the largest mask size, that of a rook in a corner.
  int squares[12], n = 0;
  for (Bitboard m = mask; m; m &= m - 1) squares[n++] = lsb(m);
  for (int k = 0; k < (1 << n); k++) {
    Bitboard subset = 0;
    for (int b = 0; b < n; b++)
      if (k & (1 << b)) subset |= bit(squares[b]);
    // This index must match the one in bishop_attacks and rook_attacks. Subsets may share an entry
    // only when their ray sets are equal, since the last write stays.
    table[offset + ((subset * magic) >> shift)] =
        bishop ? bishop_rays(sq, subset) : rook_rays(sq, subset);
  }
}

}  // namespace

void init_attack_table(Bitboard* table, bool fill) {
  if (fill) {
    for (Square sq = A1; sq <= H8; ++sq)
      fill_block(table, sq, board_tables.bishop_mask[sq], BishopMagic[sq], BishopShift[sq],
                 BishopOffset[sq], true);
    for (Square sq = A1; sq <= H8; ++sq)
      fill_block(table, sq, board_tables.rook_mask[sq], RookMagic[sq], RookShift[sq],
                 RookOffset[sq], false);
  }
  board_tables.attack_table = table;
}

// The victim weighs 8 and attacker ranks stay below 8, so the victim decides first: pawn takes
// queen gives 4 * 8 + 6 = 38, queen takes pawn 1 * 8 + 2 = 10. The maximum, 47, still fits a
// positive i32 after the shift.
void init_capture_scores() {
  static const int victim_rank[16] = {0, 0, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 4, 4, 5, 5};
  static const int attacker_rank[16] = {0, 0, 6, 6, 5, 5, 4, 4, 4, 4, 3, 3, 2, 2, 7, 7};
  for (int a = 0; a < 16; a++)
    for (int v = 0; v < 16; v++)
      board_tables.capture_score[a][v] = (victim_rank[v] * 8 + attacker_rank[a]) << 24;
}

void init_fen_letters() {
  memset(board_tables.fen_letter, 0, sizeof board_tables.fen_letter);
  const char* letters = "PpNnBbRrQqKk";
  // Both bishop letters map to the light-square codes 6 and 7; parse_fen adds 2 on dark squares.
  // Letters left at 0 make it reject the text.
  const int codes[12] = {2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15};
  for (int i = 0; i < 12; i++) board_tables.fen_letter[u8(letters[i])] = u8(codes[i]);
}

namespace {

// The keys come from a fixed-seed linear congruential generator, so that every process (and
// every run) draws the same keys; its state lives only while the keys are drawn.
struct KeyGenerator {
  u64 state = 1;

  u64 next_chunk() {
    state = state * 0x5851F42D4C957F2DULL + 0x14057B7EF767814FULL;
    // The low bits of a generator modulo a power of two repeat with short periods, so the chunk
    // comes from bits 32 to 47.
    return (state >> 32) & 0xFFFF;
  }

  u64 next_key() {
    u64 key = 0;
    for (int i = 0; i < 4; i++) key = (key << 16) | next_chunk();
    return key;
  }
};

}  // namespace

// The order of the draws fixes each key's value: an extra draw or a resized array shifts all keys
// drawn after it.
void init_zobrist() {
  KeyGenerator generator;
  board_tables.side_key = generator.next_key();
  for (auto& k : board_tables.ep_key) k = generator.next_key();
  for (auto& k : board_tables.castle_key) k = generator.next_key();
  for (auto& row : board_tables.piece_key)
    for (auto& k : row) k = generator.next_key();
}
