// The staged move picker and the position tests the searches use: pseudo-legality of stored
// moves, check detection before a move is made, threat answers and the static exchange test.
// Also the history-table updates made on a quiet cutoff.
#pragma once

#include "board/types.hpp"

// Picker stages. The searches set one of the three entry stages before the first next_move
// call; while a handed-out move is searched, the stage names the kind of move it is (the
// *_DONE stages and the entry stages are passed through without handing out a move).
enum PickerStage : u8 {
  STAGE_FULL,           // entry: captures, killers, replies, quiets, losing captures
  STAGE_GOOD_CAPTURES,  // captures that pass the exchange test
  STAGE_GOOD_CAPTURES_DONE,
  STAGE_KILLER_0,
  STAGE_KILLER_1,
  STAGE_REPLY_0,  // the reply-table moves to the previous move
  STAGE_REPLY_1,
  STAGE_QUIETS,  // the generated quiet moves
  STAGE_QUIETS_DONE,
  STAGE_LOSING_CAPTURES,
  STAGE_EVASIONS,  // entry: in check
  STAGE_EVASION_LIST,
  STAGE_CAPTURES_CHECKS,  // entry: captures on the caller's capture_mask, then checks
  STAGE_TARGET_CAPTURES,  // the captures on capture_mask
  STAGE_TARGET_CAPTURES_DONE,
  STAGE_CHECKS,  // the quiet checks
};
static_assert(STAGE_EVASIONS == 10 && STAGE_CAPTURES_CHECKS == 12 && STAGE_CHECKS == 15);

// The quiet moves after the killers: the replies and the generated quiets.
constexpr bool is_late_quiet_stage(PickerStage stage) {
  return stage == STAGE_REPLY_0 || stage == STAGE_REPLY_1 || stage == STAGE_QUIETS;
}

// Takes the best remaining word from list_cursor on (first maximum as signed 32-bit), swaps it
// to the cursor and advances past it; returns its move, none when none remain.
Move pick_best();
// The next move to search at the current ply, none when there is none.
template <Color Us>
Move next_move();
// Rescores the non-capturing, non-special words of a 0-terminated list: killer 0 gets 0xFF,
// killer 1 0xFE, anything else its history score.
void score_quiet_moves(u32* list);

// Whether a stored move (hash, killer, reply) can be made on this board. Promotions to any
// piece are accepted (the bishop flag must match the destination colour).
template <Color Us>
bool is_pseudo_legal(Move move);
// Whether the move, not yet made, checks the enemy king. Misses checks given only by the
// castling rook or by removing a pawn captured en passant.
template <Color Us>
bool gives_check(Move move);
// Whether the move takes a piece off a target square or newly attacks one.
template <Color Us>
bool answers_threat(Move move, Bitboard targets);
// Whether the exchange started by the capture is judged to end at least at threshold
// (piece values of PieceValue).
template <Color Us>
bool exchange_test(Move move, int threshold);

// History counters: high byte successes, low byte tries. A quiet cutoff counts a success for
// its move and a try for every quiet move tried before it.
void history_success(Piece piece, Square to);
void history_try(Piece piece, Square to);
