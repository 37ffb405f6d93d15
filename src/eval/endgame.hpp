// Known drawish endings: lowers the scale of the side that is ahead (and in one case halves the
// blended score). Runs after the attack sets and passers of the position have been built.
#pragma once

#include "board/types.hpp"
#include "eval/material.hpp"

// `score` is White's view, `scale` the ahead side's scale; both may be lowered.
void apply_endgame_rules(int& score, int& scale, MaterialEntry entry, const PlyState& st);
