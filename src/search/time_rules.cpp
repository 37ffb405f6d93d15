#include "search/time_rules.hpp"

#include "board/position.hpp"
#include "platform/clock.hpp"
#include "search/control.hpp"
#include "search/margins.hpp"
#include "search/search.hpp"

using namespace search_detail;

int time_check(int elapsed, int hard_only) {
  // 64 bits: the batch analysis sets a soft limit above the bound that go keeps to.
  const i64 spent = elapsed, soft = limits.soft_limit;
  if (limits.time_unlimited) return 0;
  if (spent > limits.hard_limit) return 1;
  // A clocked game gains nothing from more time once the mate is proved; a movetime is the
  // user's own limit and is kept.
  if (signals.mate_proved && !limits.fixed_movetime) return 1;
  if (hard_only) return 0;
  if (2 * spent > limits.hard_limit && !limits.fixed_movetime) return 1;
  if (signals.score_drop) return 0;
  if (spent > soft) return 1;
  if (signals.best_move_changed || signals.fail_low) return 0;
  if (100 * spent > 70 * soft) return 1;
  if (!signals.first_move_holds) return 0;
  if (100 * spent > 60 * soft) return 1;
  if (signals.singular_level < 1) return 0;
  if (100 * spent > 30 * soft) return 1;
  if (signals.singular_level < 2) return 0;
  return 100 * spent > 20 * soft;
}

void check_search_limits(int hard_only, bool at_root) {
  const int elapsed =
      at_root ? signals.iteration_time : int(platform::now_ms() - limits.search_start);
  if (time_check(elapsed, hard_only)) stop_search();
  if (limits.node_limit) check_node_limit();
}

bool ponder_hit_ends_search() {
  const bool one_move = root_result.root_list[0].move && !root_result.root_list[1].move;
  return one_move || time_check(signals.iteration_time, 0);
}

void note_iteration_time(int credit) {
  const int elapsed = int(platform::now_ms() - limits.search_start);
  signals.iteration_time = elapsed > credit ? elapsed : credit;
  signals.nodes_per_ms = i64(pos.nodes) / (signals.iteration_time > 1 ? signals.iteration_time : 1);
}

InstantMoveTime instant_move_time(int depth, int value, int bound, int exclusion_depth,
                                  i64 stored_nodes) {
  // Only a result as deep as the last search's and no worse than it, with that search's speed
  // to turn its nodes into time.
  if (!(depth >= signals.iteration_depth - INSTANT_MOVE_DEPTH_REACH &&
        signals.last_root_score >= signals.iteration_score && value >= signals.iteration_score &&
        signals.iteration_time != 0 && signals.nodes_per_ms != 0))
    return {0, false};
  int threshold = limits.soft_limit;
  if (exclusion_depth >= singular_depth(depth) && bound < value - INSTANT_MOVE_SINGULAR_MARGIN)
    threshold = bound < value - INSTANT_MOVE_CLEAR_MARGIN
                    ? limits.soft_limit * INSTANT_MOVE_CLEAR_PERCENT / 100
                    : limits.soft_limit * INSTANT_MOVE_SINGULAR_PERCENT / 100;
  i64 t = stored_nodes * 1024 / signals.nodes_per_ms;
  if (t < 0) t = 0;
  if (t > signals.iteration_time) t = signals.iteration_time;
  if (t < threshold || limits.time_unlimited) return {int(t), false};
  signals.instant_moves++;
  if (signals.instant_moves >= INSTANT_MOVES_MAX) {
    // Enough answers from the table in a row: search again, with no speed to estimate from.
    signals.nodes_per_ms = 0;
    signals.iteration_time = 0;
    return {0, false};
  }
  return {int(t), true};
}
