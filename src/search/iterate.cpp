// Iterative deepening: the single-move and instant answers, the aspiration windows, the time
// bookkeeping between iterations and the abort point of a stopped search.
#include <cstring>

#include "board/castling.hpp"
#include "platform/clock.hpp"
#include "search/common.hpp"
#include "search/strength_limit.hpp"
#include "search/time_rules.hpp"

using namespace search_detail;

namespace {

struct RootSnapshot {
  Board board;
  PlyState record;
  int history_index;
};
RootSnapshot root_snapshot;

// A position with everything its moves are written and its lines walked by: the board, record 0,
// the key history and the castling geometry.
struct WholePosition {
  Board board;
  PlyState record;
  int history_index;
  int move_number;
  CastlingRules castling;
  u64 keys[KEY_HISTORY_SIZE];

  void take() {
    board = pos.board;
    record = pos.ply[0];
    history_index = pos.history_index;
    move_number = pos.move_number;
    castling = ::castling;
    memcpy(keys, pos.key_history, sizeof(u64) * size_t(history_index + 1));
  }
  void put_back() const {
    pos.cur = pos.ply;
    pos.board = board;
    pos.ply[0] = record;
    pos.history_index = history_index;
    pos.move_number = move_number;
    const bool chess960_text = ::castling.chess960_text;  // the interface's mode of now
    ::castling = castling;
    ::castling.chess960_text = chess960_text;
    memcpy(pos.key_history, keys, sizeof(u64) * size_t(history_index + 1));
  }
};
// The position of a held result, and the one the interface has set up since.
WholePosition held_position, current_position;

}  // namespace

void in_held_result_position(void (*write)()) {
  current_position.take();
  held_position.put_back();
  write();
  current_position.put_back();
}

void save_root() {
  root_snapshot.board = pos.board;
  root_snapshot.record = pos.ply[0];
  root_snapshot.history_index = pos.history_index;
}

void restore_root() {
  pos.cur = pos.ply;
  pos.board = root_snapshot.board;
  pos.ply[0] = root_snapshot.record;
  pos.history_index = root_snapshot.history_index;
}

void land_after_abort() {
  restore_root();
  cancel_splits(0);
  set_own_active(0);
  session.searching = 0;
}

void forget_past_searches() {
  signals.iteration_time = 0;
  signals.score_drop = signals.best_move_changed = signals.fail_low = signals.first_move_holds =
      signals.singular_level = 0;
  root_result.best_move = Move::none();
  root_result.best_score = 0;
  signals.previous_score = signals.iteration_score = signals.last_root_score = 0;
  signals.iteration_depth = NO_DEPTH_LIMIT;
  signals.nodes_per_ms = 0;
  signals.instant_moves = 0;
}

void start_search_counts() {
  set_split_in_helpers(search_settings.split_in_helpers);
  signals.solo_endgame =
      search_settings.split_in_helpers && popcount(occupancy()) <= SOLO_ENDGAME_PIECES;
  hash_tables_written();
  clear_fifty_decided();
  reset_node_counters();
  signals.last_poll_nodes = 0;
}

namespace {

void finish_search() {
  session.searching = 0;
  set_own_active(0);
}

// A ponder or infinite search keeps its result for "stop" or "ponderhit", whatever ended it.
void write_or_hold_result() {
  if (limits.strength_elo) play_at_strength();
  if (limits.until_stop) {
    session.result_held = 1;
    held_position.take();  // the interface may set up another position before it asks
  } else {
    search_host.result();
  }
}

template <Color Us>
bool instant_move_repeats(Move move) {
  make_move<Us>(move);
  const bool repeats = draw_by_rule();
  unmake_move<Us>(move);
  return repeats;
}

template <Color Us>
void iterate_for() {
  // Search start: the counters, the root record and the root move list.
  start_search_counts();
  hash.date++;
  pos.ply[0] = cur();
  pos.cur = pos.ply;
  evaluate();
  save_root();
  build_root_list();
  if (root_lines_wanted() > 1) {
    int n = 0;
    for (; n < MULTIPV_CAPACITY - 1 && root_result.root_list[n].move; n++)
      root_result.multipv_list[n] = root_result.root_list[n].move.code();
    root_result.multipv_list[n] = 0;
  }
  // The result before any move is scored.
  root_result.best_move = root_result.root_list[0].move;
  // Until a root move is scored the result reports this position, not the previous search:
  // its evaluation, or mated at ply 0 or a draw when it has no move.
  root_result.best_score = pos.ply[0].static_eval;
  root_result.best_depth = root_result.best_seldepth = root_result.best_lower = 0;
  signals.mate_proved = 0;
  if (!root_result.best_move) {
    root_result.best_score = in_check<Us>() ? -MATE : 0;
    finish_search();
    write_or_hold_result();
    return;
  }

  // The abort point. Volatile: these survive the jump back to it.
  volatile int credit = 0;
  if (setjmp(search_abort)) {
    land_after_abort();
    write_or_hold_result();
    return;
  }

  // A single legal move under a clock: a short search for the line, then the move.
  if (!limits.time_unlimited && root_result.root_count == 1) {
    const int v = search_root(-MATE, MATE, 4);
    signals.iteration_depth = NO_DEPTH_LIMIT;
    search_host.best_line(6, -MATE, MATE, v);
    root_result.best_depth = 6;  // the result says what the line said
    search_host.result();
    finish_search();
    return;
  }

  // The PV hash's result for the root: where the iterations start, and an instant move when
  // the time it stands for is spent already.
  signals.score_drop = 0;
  signals.previous_score = -MATE;
  int start = 2;
  const PVHashEntry* stored = probe_pv_hash(table_key(pos.ply[0]));
  if (stored && !(stored->move && is_pseudo_legal<Us>(Move(stored->move)) &&
                  Move(stored->move) == root_result.root_list[0].move && stored->depth > 0))
    stored = nullptr;
  if (stored && root_lines_wanted() == 1) {
    const int d = stored->depth, value = pv_hash_value(*stored);
    const int bound = pv_hash_exclusion_value(*stored);
    const int exclusion_depth = stored->exclusion_depth;
    const i64 stored_nodes = stored->nodes;
    note_root_best(value, d / 2, false);
    signals.previous_score = value;
    if (search_settings.pv_hash) {
      search_host.best_line(d / 2, -MATE, MATE, value);
      start = (d + 2) & ~1;
    }
    const InstantMoveTime instant =
        instant_move_time(d, value, bound, exclusion_depth, stored_nodes);
    credit = instant.credit;
    if (instant.play) {
      const Move m = root_result.root_list[0].move;
      // A winning score (value > 0, i.e. alpha value - 1 >= 0) does not shuffle back.
      const bool reverses = skip_reversal(m, limits.previous_game_move, value - 1);
      if (!reverses && !instant_move_repeats<Us>(m)) {
        signals.iteration_depth = d;
        signals.iteration_time = instant.credit;
        signals.iteration_score = signals.last_root_score = value;
        search_host.result();
        finish_search();
        return;
      }
    }
  }

  // Iterative deepening, from iteration ASPIRATION_MIN_ITERATION on in aspiration windows.
  for (int depth = start; depth < limits.depth_limit; depth += ONE_PLY) {
    clear_line_records();
    signals.fail_low = 0;
    signals.first_move_holds = 1;
    signals.best_move_changed = 0;
    signals.singular_level = 0;
    int v;
    if (root_lines_wanted() > 1) {
      v = search_root_multipv(depth);
      signals.iteration_score = signals.last_root_score = v;
    } else if (depth / ONE_PLY >= ASPIRATION_MIN_ITERATION && search_settings.aspiration) {
      int delta = ASPIRATION_WINDOW;
      int lo = signals.previous_score - ASPIRATION_WINDOW,
          hi = signals.previous_score + ASPIRATION_WINDOW;
      bool settled = false;
      while (delta < ASPIRATION_MAX_STEP) {
        v = search_root(lo, hi, depth);
        if (v <= lo) {
          lo -= delta;
          signals.fail_low = 1;
          delta *= 2;
          signals.last_root_score = v;
        } else if (v >= hi) {
          hi += delta;
          signals.fail_low = 0;
          delta *= 2;
          signals.first_move_holds = 1;
          signals.best_move_changed = 0;
          signals.singular_level = 1;
          signals.iteration_depth = depth;
          note_iteration_time(credit);
          signals.instant_moves = 0;
          if (depth + ONE_PLY < limits.depth_limit) depth += ONE_PLY;
          search_host.poll_at_root();
          clear_line_records();
          signals.last_root_score = v;
        } else {
          signals.iteration_score = signals.last_root_score = v;
          settled = true;
          break;
        }
      }
      if (!settled) {
        v = search_root(-MATE, MATE, depth);
        signals.iteration_score = signals.last_root_score = v;
      }
    } else {
      v = search_root(-MATE, MATE, depth);
      signals.iteration_score = signals.last_root_score = v;
    }
    // The iteration's bookkeeping for the time control.
    signals.score_drop = v < signals.previous_score - SCORE_DROP_MARGIN;
    // A single root line's score is exact here: the aspiration loop ends inside its window.
    if (root_lines_wanted() == 1 && mate_proved(v, depth / ONE_PLY)) signals.mate_proved = 1;
    signals.iteration_depth = depth;
    note_iteration_time(credit);
    signals.previous_score = v;
    signals.instant_moves = 0;
    search_host.poll_at_root();
  }
  finish_search();
  write_or_hold_result();
}

}  // namespace

void iterate() {
  if (cur().turn == White)
    iterate_for<White>();
  else
    iterate_for<Black>();
}
