// The singular-extension test: a zero-window search of the node without one move.
#include "search/move_rules.hpp"

using namespace search_detail;

template <Color Us>
int search_excluding(int beta, int depth, int flags) {
  node_entry_checks();
  if (depth < 2) return quiesce<Us>(beta - 1, beta, 1, flags);
  PlyState& st = cur();
  const int ply = ply_index();
  if (flags & FLAG_LIMITS) {
    if (beta <= ply - MATE) return beta;
    if (beta > MATE - ply) return beta - 1;
  }
  // Also without FLAG_LIMITS (after a null move): the stack ends at record 127.
  if (ply >= 126) {
    evaluate();
    return st.static_eval;
  }
  if ((flags & FLAG_LIMITS) && draw_by_rule()) return 0;
  const int excluded = flags & 0xFFFF;
  int best = beta - 1;
  st.stage = 0;
  st.node_flags = 0;
  load_reply_moves(st);
  const int reversal = reversal_move(st, beta);
  const int futility = futility_value(st.static_eval, depth);
  enter_futility_stage<Us>(st, depth, beta, futility, best);

  int cnt = 0;
  for (int m; (m = next_move<Us>()) != 0;) {
    if (m == excluded || !passes_legality_filter<Us>(m)) continue;
    cnt++;
    if (m == reversal) {
      best = max(best, 0);
      continue;
    }
    MovePlan plan;
    if (!plan_zero_window_move<Us>(st, m, depth, beta, cnt, futility, 0, best, plan)) continue;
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
  constexpr Color Them = opposite<Us>;
  if (depth < 2) return quiesce_in_check<Us>(beta - 1, beta, 1, flags);
  PlyState& st = cur();
  const int ply = ply_index();
  if (flags & FLAG_LIMITS) {
    if (beta <= ply - MATE) return beta;
    if (beta > MATE - ply) return beta - 1;
  }
  // Also without FLAG_LIMITS (after a null move): the stack ends at record 127.
  if (ply >= 126) {
    evaluate();
    return st.static_eval;
  }
  if ((flags & FLAG_LIMITS) && draw_by_rule()) return 0;
  const int excluded = flags & 0xFFFF;
  int best = beta - 1;
  generate_evasions<Us>(st.moves);
  if (!st.moves[0]) return best;
  score_quiet_moves(st.moves);
  st.list_cursor = st.moves;
  const int previous = parent_move();
  const int e = st.static_eval;
  int cnt = 0;
  for (int m; (m = pick_best()) != 0;) {
    if (m == excluded || !passes_legality_filter<Us>(m)) continue;
    cnt++;
    if (beta > 0 && is_reversal(m, previous)) {
      best = max(best, 0);
      continue;
    }
    const bool check = gives_check<Us>(m);
    const int ext = check ? 1 : passed_push<Us>(m, depth, 1);
    const int full = depth - 2 + ext;
    int reduced = full;
    if (is_quiet(m) && !check) {
      if (cnt > late_move_count(depth)) continue;
      const int quiet_gain = e + gain_of(m) + 10;
      if (quiet_gain < beta && depth <= 3) {
        best = max(best, quiet_gain);
        continue;
      }
      if (depth >= 6 && cnt > 1 && ext == 0) reduced = max(3, full - 1 - log2_floor(cnt));
    }
    make_move<Us>(m);
    int v = -search_zero_window<Them>(1 - beta, reduced, (ext << 16) | 0x700000);
    if (reduced < full) v = -search_zero_window<Them>(1 - beta, full, (ext << 16) | 0xF00000);
    unmake_move<Us>(m);
    if (v > best) {
      best = v;
      if (v >= beta) return v;
    }
  }
  return best;
}

template int search_excluding<White>(int, int, int);
template int search_excluding<Black>(int, int, int);
template int search_excluding_in_check<White>(int, int, int);
template int search_excluding_in_check<Black>(int, int, int);
