// The singular-extension test: a zero-window search of the node without one move.
#include "search/move_rules.hpp"

using namespace search_detail;

template <Color Us>
int search_excluding(int beta, int depth, int flags) {
  check_window(beta - 1, beta, depth);
  // Entry: no hash probe (the node's own bounds include the excluded move).
  node_entry_checks();
  if (depth < ONE_PLY) return quiesce<Us>(beta - 1, beta, 1, flags);
  PlyState& st = cur();
  if (int settled; settled_on_zero_window_entry(beta, flags, settled)) return settled;
  const Move excluded = flags_move(flags);
  int best = beta - 1;

  // The picker's moves, with the futility stage of a zero-window node.
  st.stage = STAGE_FULL;
  st.node_flags = 0;
  load_reply_moves(st);
  const Move previous = parent_move();
  const int futility = futility_value(st.static_eval, depth);
  enter_futility_stage<Us>(st, depth, beta, futility, best);

  // The move loop, pruned and reduced as in a zero-window node.
  int move_count = 0;
  for (Move m; (m = next_move<Us>());) {
    if (!admit_move<Us>(m, excluded, previous, beta - 1, move_count, best)) continue;
    MovePlan plan;
    if (!plan_zero_window_move<Us>(st, m, depth, beta, move_count, futility, 0, best, plan))
      continue;
    const int v = search_zero_window_child<Us>(m, beta, plan);
    if (v > best) {
      best = v;
      if (v >= beta) return v;
    }
  }
  return best;
}

template <Color Us>
int search_excluding_in_check(int beta, int depth, int flags) {
  check_window(beta - 1, beta, depth);
  // Entry.
  if (depth < ONE_PLY) return quiesce_in_check<Us>(beta - 1, beta, 1, flags);
  PlyState& st = cur();
  if (int settled; settled_on_zero_window_entry(beta, flags, settled)) return settled;
  const Move excluded = flags_move(flags);
  int best = beta - 1;

  // The evasions but the excluded one, best first.
  generate_evasions<Us>(st.moves);
  if (!st.moves[0]) return best;
  score_quiet_moves(st.moves);
  st.list_cursor = st.moves;
  int move_count = 0;
  search_evasion_list<Us>(beta, depth, 0, excluded, best, move_count);
  return best;
}

template int search_excluding<White>(int, int, int);
template int search_excluding<Black>(int, int, int);
template int search_excluding_in_check<White>(int, int, int);
template int search_excluding_in_check<Black>(int, int, int);
