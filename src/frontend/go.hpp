// The go command, the clock arithmetic of its limits and the input polling of a running search
// (which asks the search's time rules, search/time_rules.hpp).
#pragma once

#include <algorithm>
#include <cstdint>

#include "board/types.hpp"

// Bounds of the clock values and of the hard limit (2 x elapsed is compared with it) and of the
// soft limit (100 x elapsed is compared with a share of it), so that those int sums cannot wrap.
constexpr i64 MAX_CLOCK_MS = INT32_MAX / 2;         // about 12 days
constexpr i64 MAX_SOFT_LIMIT_MS = INT32_MAX / 100;  // about 6 hours

// The deepest iteration, in plies, of a "go mate N" that no other limit on its line ends. The
// reductions hide a mate for several plies beyond its length: on mates of 2 to 10 moves taken
// from games, the iteration that found one went to 12 plies for N <= 3, 16 for N = 4 and 18 for
// N = 5 to 8, so 2N + 10 keeps at least two plies in hand.
constexpr int MATE_SEARCH_EXTRA_PLIES = 10;
// The deepest "go depth": one ply more would read as no depth limit.
constexpr int MAX_GO_DEPTH = 62;
constexpr int mate_depth_limit(int moves) {
  return std::min(2 * moves + MATE_SEARCH_EXTRA_PLIES, MAX_GO_DEPTH);
}

void go_command(const char* line);
// No limit of an earlier go line is left: no clock, depth, node or mate limit, no searchmoves.
void clear_search_limits();
// The limits of a go line (what go_command does before it starts the search).
void parse_go(const char* line);
// The input poll of a running search: inside the tree (hard_only 1: only the hard time limit)
// and between root moves and iterations (every time rule, on the time of the last iteration).
void poll_input(int hard_only);
void poll_input_at_root();
// Keeps the "info currmove" line of the root move about to be searched for the input poll.
void note_root_move(Move move, int number);
// "ponderhit": the ponder search goes on as the timed search it stands for, or ends here.
void ponder_hit();
