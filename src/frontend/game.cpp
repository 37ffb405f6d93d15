#include "frontend/game.hpp"

#include "board/position.hpp"
#include "frontend/go.hpp"
#include "parallel/hash.hpp"
#include "platform/process.hpp"
#include "search/control.hpp"
#include "search/search.hpp"

void reset_game(int clear_hash) {
  clear_game_tables();
  if (clear_hash) clear_hash_tables(!proc.is_child);
  set_position(START_FEN);
  advance_date();

  // The per-game values: the limits and the front end's flags here, the search's own records
  // by the search.
  clear_search_limits();
  session.searching = 0;
  limits.time_bank = limits.bank_increment = UNSET_TIME_BANK;
  pos.nodes = 0;
  forget_past_searches();
  io.output_enabled = 1;
  io.go_since_reset = 0;
  session.result_held = 0;
  static bool first_reset = true;
  if (first_reset) search_settings.multi_pv = 1, first_reset = false;
}
