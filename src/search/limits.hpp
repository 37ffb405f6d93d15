// The units and the bounds of a search line: depths in half plies, the deepest ply a line
// reaches and the depth that marks a stored value as exact.
#pragma once

#include "board/types.hpp"

namespace search_detail {

// Depths count half plies: a move costs one ply, extensions add half or whole plies, and a
// node with less than a ply left is a quiescence node.
constexpr int ONE_PLY = 2;

// The last ply a line may reach: the records end at MAX_PLY - 1, and a node at this ply is
// only evaluated, so that its children never run off the stack.
constexpr int LAST_PLY = MAX_PLY - 2;
static_assert(LAST_PLY == 126);

// The stored depth of a value no deeper search can change (a mate or stalemate on the board).
constexpr int EXACT_DEPTH = 127;

// The first process reads its input and checks the clock every this many nodes of its own.
constexpr u64 INPUT_POLL_NODES = 16384;

// Iterations from this depth on (or any, at a console) report every new best root move.
constexpr int INFO_MIN_DEPTH = 14;

}  // namespace search_detail
