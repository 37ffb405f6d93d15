// The search-control state of the first process, one record per writer: the limits the front end
// sets, the root's result and the iterations' signals that the search writes, and the few
// session flags that both sides write.
#pragma once

#include "board/types.hpp"

// The settings of the search that UCI options give (MultiPV, PV Hash, Aspiration window, Split
// in helpers).
struct SearchSettings {
  int multi_pv = 0;  // set to 1 by the first game reset
  int pv_hash = 1;
  int aspiration = 1;
  int split_in_helpers = 1;  // helpers open split points in the subtrees they search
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

// The limits of the next search: written by the front end (go, bench, the batch analysis, the
// position command) before the search starts, and by "stop" and "ponderhit", which turn a search
// that waits for the interface into one that ends; the search only reads them.
struct SearchLimits {
  int time_unlimited = 1;
  int fixed_movetime;
  int depth_limit = NO_DEPTH_LIMIT;  // half plies
  i64 node_limit;         // "go nodes": all processes' nodes; 0 means none
  int mate_limit_score;   // "go mate": a root score at or above it ends the search; 0: none
  int hard_limit;         // ms
  int soft_limit;         // ms
  u64 search_start;       // ms
  // The CPUTime account: opened by the first go of a game, settled by the front end's result.
  int time_bank = UNSET_TIME_BANK;
  int bank_increment = UNSET_TIME_BANK;
  Move search_moves[256];
  int search_moves_count;
  int search_moves_active;
  // "go ponder", "go infinite" or a go with no limit: the interface ends the search, so the
  // result waits for "stop" or "ponderhit" whatever else ended it.
  int until_stop;
  // The move before the last of the latest position command's list (0 for fewer than two): the
  // root side's own previous move, for the reversal rule at the root.
  Move previous_game_move;
  // The rating a limited search plays at (UCI_LimitStrength): 0 for full strength.
  int strength_elo;
};
extern SearchLimits limits;

// The root's result: written by the search (root list, root searches, the driver, the
// tablebase filter), read by the front end's output.
struct RootResult {
  Move best_move;
  int best_score;
  // How the final line reports best_score: the depth (plies) and selective depth of the search
  // that gave it, and whether it is only a lower bound (a fail high not yet resolved).
  int best_depth;
  int best_seldepth;
  int best_lower;
  int root_count;
  RootMove root_list[MAX_ROOT_MOVES + 1];  // ends with a record whose move is 0
  u32 multipv_list[MULTIPV_CAPACITY];      // move | score << 16, 0-terminated
};
extern RootResult root_result;

// What the iterations tell the time rules, and the driver's values carried from search to
// search. Written by the search (the driver, the root searches, the time rules); read by the time
// rules. The batch analysis, which runs its iterations itself, sets iteration_depth too.
struct IterationSignals {
  int score_drop;
  int best_move_changed;
  int fail_low;
  int first_move_holds;
  int singular_level;
  int mate_proved;  // the search has proved a mate for the side to move (mate_proved in margins)

  int previous_score;
  int iteration_score;
  int last_root_score;
  int iteration_depth = NO_DEPTH_LIMIT;
  int iteration_time;
  i64 nodes_per_ms;
  int instant_moves;
  u64 last_poll_nodes;  // the node count of the last input poll
  int solo_endgame;     // the first process opens no split points in this search
};
extern IterationSignals signals;

// The state of the search that both sides write by nature.
struct SearchSession {
  int searching;       // set by go, bench and the batch analysis; cleared by the search's end
  int stop_requested;  // set by commands, options and the limits and time rules; read by the search
  int result_held;     // set by the search's end; cleared once "stop" or "ponderhit" writes it
};
extern SearchSession session;

// How the front end talks while a search runs: written by the front end only, read by the
// search's reports and the input poll.
struct IoFlags {
  int output_enabled = 1;
  int input_is_console;
  int go_since_reset;  // a go has been given since the last game reset
  int ignore_input;    // the search reads no commands (bench)
};
extern IoFlags io;

// The option values the search reads; written by the options' rows (and bench, for its run).
extern SearchSettings search_settings;
