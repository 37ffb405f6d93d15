// Static evaluation of the current position. Leaves static_eval (side to move's view), the
// attack sets, passers, blockers and threats in the current PlyState and updates gain_table.
#pragma once

#include "board/types.hpp"

// Skips all work when the record's eval_key already equals its key.
void evaluate();
// Chooses the build evaluate() calls and how popcount() counts, and registers the pawn hash
// with make-move's prefetch.
void init_evaluation(bool has_popcnt);

// The two builds, callable directly (tests compare them).
void evaluate_popcnt();
void evaluate_portable();

// The packed positional sum (White's view, before blending) of the last full evaluation; for
// diagnostics and tests.
extern i32 last_positional_sum;
