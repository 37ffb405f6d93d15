// The time rules of the first process's search: when the clock ends a search (inside the tree,
// between iterations, at "ponderhit") and when a stored result is played at once. They read the
// limits the front end set and the signals the iterations leave; the front end's input poll and
// its "ponderhit" ask them and decide nothing about time themselves.
#pragma once

#include "board/types.hpp"

// Returns 1 when the search must stop (elapsed ms; hard_only 1 inside the tree).
int time_check(int elapsed, int hard_only);

// The limits' part of the input poll: ends the search (stop_search) when the clock or the node
// limit says so. Inside the tree (hard_only 1) only the hard limit counts, on the time since the
// start; between root moves and iterations (at_root) every rule, on the last iteration's time.
void check_search_limits(int hard_only, bool at_root);

// "ponderhit" turns the ponder search into a timed one: whether it ends there, because the root
// has a single move or the time the pondering took is enough already. Call it once the limits
// are those of the timed search.
bool ponder_hit_ends_search();

// The time charged to the search so far, with `credit` already spent (an instant-move
// estimate): the iteration time and the speed that the next search's instant-move rule reads.
void note_iteration_time(int credit);

// The instant answer from the PV hash: a stored root result of `depth` with `value`, the bound
// of its exclusion search at `exclusion_depth`, found with `stored_nodes` nodes. `credit` is the
// time (ms) that result stands for, charged to this search; `play` says that time is spent, so
// the stored move may be played at once (if it neither repeats nor reverses).
struct InstantMoveTime {
  int credit;
  bool play;
};
InstantMoveTime instant_move_time(int depth, int value, int bound, int exclusion_depth,
                                  i64 stored_nodes);
