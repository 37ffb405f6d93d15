// The position of this process: the Board, the PlyState stack with its current-ply pointer,
// the key history and the node counter; FEN set-up.
#pragma once

#include "board/types.hpp"

struct PositionState {
  Board board;
  PlyState* cur = ply;  // record of the position now on the board
  int history_index;    // index of the current key in key_history
  u64 nodes;            // incremented by every make and null move
  int move_number;      // the full-move number of the root position (FEN and game moves)
  // The records before this one lead, in the part of their trees searched so far, to a value
  // the fifty-move count decided (see note_fifty_decided).
  const PlyState* fifty_decided;
  const void* bucket;   // main-hash bucket of the latest key made (prefetched)
  // Where make-move prefetches the main-hash bucket (set with the main hash; null without one),
  // the pawn-hash slot, the evaluation-cache slot and the material entry (set by the
  // evaluation).
  const void* hash_table;
  u64 hash_mask;
  u64 hash_entry_size;
  const void* pawn_table;
  u64 pawn_mask;
  u64 pawn_entry_size;
  const void* eval_table;
  u64 eval_mask;
  u64 eval_entry_size;
  const u32* material_table;
  u64 key_history[KEY_HISTORY_SIZE];
  PlyState ply[MAX_PLY];
};
extern PositionState pos;

inline PlyState& cur() { return *pos.cur; }

// A value decided by the fifty-move count (a draw at the fifty-move point, or a stored value
// that was so decided) holds only at the count it was found at. The hash tables therefore keep
// positions from COUNT_KEYED_PLIES reversible plies on under a key that includes the count, and
// nodes below that count whose value the count decided store nothing; a line from such a node
// needs more than 100 - COUNT_KEYED_PLIES reversible plies to meet the point.
constexpr int COUNT_KEYED_PLIES = 50;
constexpr u64 count_key(int plies) {
  u64 z = u64(plies) * 0x9E3779B97F4A7C15ull + 0x5851F42D4C957F2Dull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
// The key a position has in the hash tables.
inline u64 table_key(u64 key, int reversible_plies) {
  return reversible_plies < COUNT_KEYED_PLIES ? key : key ^ count_key(reversible_plies);
}
inline u64 table_key(const PlyState& st) { return table_key(st.key, st.reversible_plies); }
// The records up to and including `last` now lead to a value the count decided.
inline void note_fifty_decided(const PlyState* last) {
  if (pos.fifty_decided <= last) pos.fifty_decided = last + 1;
}
// Whether the value of the current node so far depends on the fifty-move count.
inline bool fifty_decided() { return pos.fifty_decided > pos.cur; }
// No record leads to such a value yet (a search or a helper's split move begins).
inline void clear_fifty_decided() { pos.fifty_decided = pos.ply; }
inline int ply_index() { return int(pos.cur - pos.ply); }
inline Bitboard occupancy() { return pos.board.bb[0] | pos.board.bb[1]; }
template <Color Us>
inline Square king_square() {
  return lsb(pos.board.bb[own<Us>(KING)]);
}
inline Square king_square(Color c) { return lsb(pos.board.bb[KING + c]); }
// The repetition scan: the current key stands an even number of plies back, from 4 to `reach`
// (as far as the key history goes). The callers scan as far back as the fifty-move count goes;
// a castling inside that reach is no boundary they need, since every position before it held
// castling rights that no later one has, so its key cannot come back.
inline bool key_repeats(int reach) {
  const u64 key = cur().key;
  if (reach > pos.history_index) reach = pos.history_index;
  for (int d = 4; d <= reach; d += 2)
    if (pos.key_history[pos.history_index - d] == key) return true;
  return false;
}

extern const char* const START_FEN;

// Sets up a FEN position in record 0. A text that would corrupt the engine (wrong rank lengths,
// unknown letters, not one king per side, pawns on the first or last rank, more pawns and
// pieces beyond the initial set than the eight pawns a side explain, the side not to move in
// check, more than two pieces giving check, a bad side-to-move field) is rejected: nothing
// changes and the result is false. Missing castling and en-passant fields read as "-"; the
// castling field also sets the game's castling files (read_castling_field). An en-passant
// square is kept only when a pawn of the side to move can take on it and no game can have left
// it otherwise (it lies where a double step passes, the pawn's start square is empty, the side
// to move was not in check before the step, and taking would not expose the capturer's king
// along a diagonal through the captured pawn). The half-move clock becomes reversible_plies (0
// when it is missing or not a number), the full-move number move_number (1 when it is missing,
// 0 or not a number).
bool set_position(const char* fen);
// A move of the game was played from the root: the full-move number goes on after Black's.
inline void count_game_move(Color mover) { pos.move_number += mover == Black; }
// Derives every redundant field of record 0 from the square array and the FEN state fields.
void complete_setup();
// The FEN of the current position as the engine holds it (castling as write_castling_field
// writes it, ep "-" when none, clock from reversible_plies, move number from move_number).
// `out` needs 100 bytes.
void position_to_fen(char* out);
// Clears history_table, gain_table, reply_table and records 1..127.
void clear_game_tables();
// Drops key-history entries the repetition test can no longer reach, so that long games never
// overrun the history. Call only at the root (record 0 current).
void compact_key_history();
// True when the piece on `sq` is attacked by side `by` on the current board.
bool square_attacked(Square sq, Color by, Bitboard occ);
