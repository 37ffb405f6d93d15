// A deliberately simple legal move generator for tests: square by square, every under-promotion
// included. It shares nothing with the engine's generators but the tables and the castling start
// files that the FEN set-up read.
#pragma once

#include "board/types.hpp"

// Fills `out` with the legal moves of the current position; returns their number.
int simple_legal_moves(Move* out);
// A from-scratch recomputation of the incremental fields of the current record; returns an
// empty string when they all agree, else a description of the first difference.
const char* check_incremental_fields();
