// Making and unmaking moves and null moves; one template per side to move.
#pragma once

#include "board/types.hpp"

template <Color Us>
void make_move(Move move);
template <Color Us>
void unmake_move(Move move);
void make_null_move();
void unmake_null_move();

// Side-dispatching forms for callers that do not know the side at compile time.
void make_move_any(Move move);
void unmake_move_any(Move move);
