// The one door from the search up to the program that runs it: the input poll, with the time
// check, and the search's reports. The search knows no protocol text; the front end installs its
// routines here at start-up (connect_layers), before the first search.
#pragma once

#include "board/types.hpp"

struct SearchHost {
  // Reads the commands that are waiting and checks the clock; either may end the search
  // (stop_search). Inside the tree only the hard limit counts (hard_only 1).
  void (*poll)(int hard_only);
  // The same between root moves and iterations, with every time rule.
  void (*poll_at_root)();
  // A root search of `depth` plies begins.
  void (*iteration_started)(int depth);
  // Root move `move` is about to be searched, the `number`th of this iteration.
  void (*root_move_started)(Move move, int number);
  // The root's best line so far: depth in plies, the window it was searched with, its score.
  void (*best_line)(int depth, int alpha, int beta, int score);
  // The multi-PV lines, after one of them has changed (root_lines holds them).
  void (*multipv_lines)();
  // The search has ended: its final line and the move it plays.
  void (*result)();
};
extern SearchHost search_host;
