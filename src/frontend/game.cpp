#include "frontend/game.hpp"

#include "board/position.hpp"
#include "frontend/go.hpp"
#include "parallel/hash.hpp"
#include "platform/process.hpp"
#include "search/control.hpp"

void reset_game(int clear_hash) {
  clear_game_tables();
  if (clear_hash) clear_hash_tables(!proc.is_child);
  set_position(START_FEN);
  advance_date();

  // The search's per-game values.
  clear_search_limits();
  sc.searching = 0;
  sc.iteration_time = 0;
  sc.time_bank = sc.bank_increment = UNSET_TIME_BANK;
  sc.score_drop = sc.best_move_changed = sc.fail_low = sc.first_move_holds = sc.singular_level = 0;
  pos.nodes = 0;
  sc.root_best_move = Move::none();
  sc.root_best_score = 0;
  sc.output_enabled = 1;
  sc.go_since_reset = 0;
  sc.result_held = 0;
  sc.previous_score = sc.iteration_score = sc.last_root_score = 0;
  sc.iteration_depth = NO_DEPTH_LIMIT;
  sc.nodes_per_ms = 0;
  sc.instant_moves = 0;
  static bool first_reset = true;
  if (first_reset) sc.settings.multi_pv = 1, first_reset = false;
}
