// Checks made on a generated move before it is searched: the legality filter, the reversal rule
// that keeps a winning side from shuffling back, and the full legal move list built from the
// generators (for the position command and perft).
#pragma once

#include "board/types.hpp"

// False when the move would leave the own king attacked: a pinned piece leaving its line, or an
// en-passant capture that clears the king's rank for an enemy rook or queen. The generators
// already keep the king itself off attacked squares. Reads the current record's blockers.
template <Color Us>
bool passes_legality_filter(int move);
bool passes_legality_filter_any(int move);

// True when `move` is a plain non-capturing move that exactly undoes `own_previous` (the side's
// own previous move: the `move` field of the parent record) while at least two reversible plies
// have been played. The searches skip such moves when alpha >= 0.
bool is_reversal(int move, int own_previous, int reversible_plies);
// The same test on the current record and its parent, with the alpha condition; false at the root.
bool skip_reversal(int move, int alpha);

// Every legal move of the current position in generator order, under-promotions included
// (rook and bishop promotions after each queen promotion, a knight promotion unless the capture
// generator gave it). The attack and blocker sets of the current record must be up to date.
// `out` needs room for 256 moves; returns the number of moves.
int generate_legal_moves(Move* out);
