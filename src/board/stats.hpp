// Per-process move-ordering and pruning statistics, cleared by every game reset.
#pragma once

#include "board/types.hpp"

struct MoveStats {
  // High byte: successes, low byte: tries (never 0). Score = high / low.
  u16 history[16][64];
  // Two reply moves per (piece on the destination of the previous move, that destination).
  Move reply[16][64][2];
  // Positional gain per (moved piece, origin * 64 + destination), written by the evaluation.
  i16 gain[16][4096];
};
extern MoveStats stats;

inline int history_score(Piece piece, Square to) {
  int h = stats.history[piece][to];
  return (h & 0xFF00) / (h & 0x00FF);
}
