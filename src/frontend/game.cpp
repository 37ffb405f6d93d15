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
  session.searching = 0;
  signals.iteration_time = 0;
  limits.time_bank = limits.bank_increment = UNSET_TIME_BANK;
  signals.score_drop = signals.best_move_changed = signals.fail_low = signals.first_move_holds =
      signals.singular_level = 0;
  pos.nodes = 0;
  root_result.best_move = Move::none();
  root_result.best_score = 0;
  io.output_enabled = 1;
  io.go_since_reset = 0;
  session.result_held = 0;
  signals.previous_score = signals.iteration_score = signals.last_root_score = 0;
  signals.iteration_depth = NO_DEPTH_LIMIT;
  signals.nodes_per_ms = 0;
  signals.instant_moves = 0;
  static bool first_reset = true;
  if (first_reset) search_settings.multi_pv = 1, first_reset = false;
}
