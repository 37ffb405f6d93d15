// Static evaluation of the current position. Leaves static_eval (side to move's view), the
// attack sets, passers, blockers and threats in the current PlyState and updates gain_table.
#pragma once

#include "board/types.hpp"

// Skips all work when the record's eval_key already equals its key, and takes the result of an
// earlier evaluation of the same position from the evaluation cache when it is there.
void evaluate();
// Chooses the build evaluate() calls (BMI1 and BMI2 count only with the population count) and
// how popcount() counts, and registers the pawn hash and the evaluation cache with make-move's
// prefetch.
void init_evaluation(bool has_popcnt, bool has_bmi);

// The three builds of the computation itself, callable directly (tests compare them): without
// the eval_key test, the cache and the gain_table update.
void evaluate_bmi();
void evaluate_popcnt();
void evaluate_portable();

// The packed positional sum (White's view, before blending) of the last full evaluation; for
// diagnostics and tests.
extern i32 last_positional_sum;
