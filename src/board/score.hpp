// The score scale of the searches and the hash tables, from the side to move's point of view.
#pragma once

#include "board/types.hpp"

// The side mated at ply n of the line (the index of its record, the root being 0) scores
// n - MATE, the mating side MATE - n.
constexpr int MATE = 32760;
// Tablebase results lie between every evaluation (at most about 10000 either way) and the mate
// scores: a tablebase win met at ply n scores TABLEBASE_WIN - n, a loss n - TABLEBASE_WIN.
constexpr int TABLEBASE_WIN = 29000;

// Scores beyond plus or minus MATE_BAND are mates (the output writes them as "mate"), those
// beyond TABLEBASE_BAND up to MATE_BAND tablebase results. Both kinds count plies from the root
// of the search that found them, so the hash keeps them counted from the node instead.
constexpr int MATE_BAND = 30000;
constexpr int TABLEBASE_BAND = 28000;
// Two whole stacks of plies (a line read from the hash at one node's ply, found at another's)
// keep a mate a mate and a tablebase result a tablebase result.
static_assert(MATE - 2 * MAX_PLY > MATE_BAND && TABLEBASE_WIN + 2 * MAX_PLY < MATE_BAND);
static_assert(TABLEBASE_WIN - 2 * MAX_PLY > TABLEBASE_BAND && TABLEBASE_BAND < MATE_BAND);
