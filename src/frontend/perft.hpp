// Counting legal move paths with the engine's own generators and legality filter.
#pragma once

#include "board/types.hpp"

// The deepest "perft" command. The count reads no input while it runs, and beyond this depth it
// takes years in any position where both sides have a few moves.
constexpr int MAX_PERFT_DEPTH = 20;

// Fills the attack and blocker sets of the current position (the evaluation in the engine).
using PrepareFn = void (*)();

// Number of legal move paths of `depth` plies from the current position. Every move of the last
// ply is made and unmade (no counting of list lengths), so make/unmake are measured too.
u64 perft(int depth, PrepareFn prepare);
// Per root move counts of depth - 1 below it, in legal-list order; returns the number of moves.
int perft_divide(int depth, PrepareFn prepare, Move* moves, u64* counts);
