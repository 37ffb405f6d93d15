// The search-control state of the first process. The front end writes its limits and settings
// (UCI options, go command, time control); the searches read them.
#pragma once

#include "board/types.hpp"

// The settings of the search that UCI options give (MultiPV, PV Hash, Aspiration window).
struct SearchSettings {
  int multi_pv = 0;  // set to 1 by the first game reset
  int pv_hash = 1;
  int aspiration = 1;
};

struct RootMove {
  Move move;
  i32 order_score;
};

constexpr int MAX_ROOT_MOVES = 256;
constexpr int MULTIPV_CAPACITY = 128;
// A depth (half plies) beyond every iteration: the depth limit of a go without one, and the
// iteration depth before any iteration of a game has finished.
constexpr int NO_DEPTH_LIMIT = 128;
// The time account of CPUTime before the first go of a game has opened it.
constexpr int UNSET_TIME_BANK = 0x1FFFFFFF;

struct SearchControl {
  SearchSettings settings;

  // Front end (commands and time control).
  int searching;
  int stop_requested;
  int time_unlimited = 1;
  int fixed_movetime;
  int depth_limit = NO_DEPTH_LIMIT;  // half plies
  i64 node_limit;         // "go nodes": all processes' nodes; 0 means none
  int mate_limit_score;   // "go mate": a root score at or above it ends the search; 0: none
  int hard_limit;         // ms
  int soft_limit;         // ms
  u64 search_start;       // ms
  int time_bank = UNSET_TIME_BANK;
  int bank_increment = UNSET_TIME_BANK;
  Move search_moves[256];
  int search_moves_count;
  int search_moves_active;
  // "go ponder", "go infinite" or a go with no limit: the interface ends the search, so the
  // result waits for "stop" or "ponderhit" whatever else ended it.
  int until_stop;
  int result_held;  // such a search has ended: its result awaits "stop" or "ponderhit"
  u64 last_poll_nodes;
  int output_enabled = 1;
  int input_is_console;
  int go_since_reset;  // a go has been given since the last game reset
  // The move before the last of the latest position command's list (0 for fewer than two): the
  // root side's own previous move, for the reversal rule at the root.
  Move previous_game_move;
  int ignore_input;  // the search reads no commands (bench)

  // Root search results and per-iteration flags read by the time check.
  Move root_best_move;
  int root_best_score;
  // How the final line reports root_best_score: the depth (plies) and selective depth of the
  // search that gave it, and whether it is only a lower bound (a fail high not yet resolved).
  int root_best_depth;
  int root_best_seldepth;
  int root_best_lower;
  int score_drop;
  int best_move_changed;
  int fail_low;
  int first_move_holds;
  int singular_level;
  int mate_proved;  // the search has proved a mate for the side to move (mate_proved in margins)

  // Per-search and per-game values of the iterative-deepening driver.
  int previous_score;
  int iteration_score;
  int last_root_score;
  int iteration_depth = NO_DEPTH_LIMIT;
  int iteration_time;
  i64 nodes_per_ms;
  int instant_moves;

  int root_count;
  RootMove root_list[MAX_ROOT_MOVES + 1];  // ends with a record whose move is 0
  u32 multipv_list[MULTIPV_CAPACITY];      // move | score << 16, 0-terminated
};
extern SearchControl sc;
