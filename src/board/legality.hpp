// Checks made on a generated move before it is searched: the legality filter, and the full legal
// move list built from the generators (for the position command and perft).
#pragma once

#include "board/types.hpp"

// False when the move would leave the own king attacked: a pinned piece leaving its line, or an
// en-passant capture that clears the king's rank for an enemy rook or queen. The generators
// already keep the king itself off attacked squares. Reads the current record's blockers.
template <Color Us>
bool passes_legality_filter(Move move);
bool passes_legality_filter_any(Move move);

// Every legal move of the current position in generator order, under-promotions included
// (rook and bishop promotions after each queen promotion, a knight promotion unless the capture
// generator gave it). The attack and blocker sets of the current record must be up to date.
// `out` needs room for 256 moves; returns the number of moves.
int generate_legal_moves(Move* out);
