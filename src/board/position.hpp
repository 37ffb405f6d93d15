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
