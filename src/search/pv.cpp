// The PV search: full window, no pruning, PV-hash stores.
#include "search/common.hpp"
#include "search/lines.hpp"

using namespace search_detail;

namespace {

struct ListedMove {
  Move move;
  PickerStage stage;  // the picker's stage when it handed the move out
};

// The deferred moves of a PV split point, searched together with the helpers; `alpha` follows
// the split point's. True when the node ends with `result` (a cutoff); false when every move is
// done. Kept out of the node's own frame: the jump back from a helper's cutoff lands here.
// The arguments are never written, so the jump back leaves them intact.
#pragma GCC diagnostic push
#ifndef __clang__  // a warning of g++ alone
#pragma GCC diagnostic ignored "-Wclobbered"
#endif
template <Color Us>
[[gnu::noinline]] bool pv_shared_moves(int ply, int beta, int depth, int& alpha, int& result) {
  constexpr Color Them = opposite<Us>;
  PlyState& st = cur();
  publish_split(ply);
  // A helper's move reached beta while this process searched below: the node fails high.
  if (setjmp(split_resume(ply))) {
    const Move m = resume_at_split(ply);
    cur().best_move = m;
    store_lower(m, beta, depth);
    result = beta;
    return true;
  }
  SplitWalk walk = {ply, 0, 0, 0, Move::none()};
  Move m;
  int d, full, ext, read_alpha;
  for (;;) {
    const int r = split_next(walk, &m, &d, &full, &ext, &read_alpha);
    if (r == SPLIT_CUTOFF) {
      store_lower(m, read_alpha, depth);
      st.best_move = m;
      result = read_alpha;
      return true;
    }
    // A helper's result above the own alpha makes its move the best one.
    if (read_alpha > alpha) {
      alpha = read_alpha;
      if (walk.best_move) {
        st.best_move = walk.best_move;
        take_single_move(ply, walk.best_move);
      }
    }
    if (r == SPLIT_DONE) return false;
    make_move<Us>(m);
    int v = -search_zero_window<Them>(-alpha, d, child_flags(ext, CHILD_FLAGS));
    if (v > alpha) v = -search_pv<Them>(-beta, -alpha, depth - ONE_PLY + ext, child_flags(ext, 0));
    unmake_move<Us>(m);
    if (v > alpha) {
      alpha = v;
      st.best_move = m;
      take_child_line(ply, m);
    }
    if (split_result(walk, v)) {
      store_lower(m, v, depth);
      result = v;
      return true;
    }
  }
}
#pragma GCC diagnostic pop

template <Color Us>
int pv_node(int alpha, int beta, int depth, int flags) {
  constexpr Color Them = opposite<Us>;
  check_window(alpha, beta, depth);
  if (depth < ONE_PLY) return quiesce<Us>(alpha, beta, 1, CHILD_FLAGS);
  PlyState& st = cur();
  const int ply = ply_index();
  if (beta <= ply - MATE) return beta;
  if (alpha >= MATE - ply) return alpha;
  if (ply >= LAST_PLY) {
    evaluate();
    return st.static_eval;
  }
  if (draw_by_rule()) return 0;

  // PV-hash probe (a deep enough entry settles the node), then the hash probe for a deeper move.
  const int entry_alpha = alpha;
  const i64 start_nodes = i64(pos.nodes / 1024);
  Move hash_move = Move::none();
  int hash_value = -MATE, hash_depth = -1;
  int exclusion_bound = 0, exclusion_depth = 0;
  st.best_move = Move::none();
  if (PVHashEntry* p = probe_pv_hash(table_key(st))) {
    p->date = hash.date;
    const Move move(p->move);
    const int value = pv_hash_value(*p), stored_depth = p->depth;
    store_lower(move, value, stored_depth);
    store_upper(value, stored_depth);
    if (stored_depth >= depth && search_settings.pv_hash) {
      if (move) st.best_move = move;
      return value;
    }
    if (move) {
      hash_move = move;
      st.best_move = move;
      hash_value = value;
      hash_depth = stored_depth;
    }
  }
  if (HashEntry* h = probe_hash(table_key(st))) {
    h->date = hash.date;
    if (h->move && h->low_depth > hash_depth) {
      hash_move = Move(h->move);
      st.best_move = hash_move;
      hash_depth = h->low_depth;
      if (hash_depth > 0) hash_value = hash_low(*h);
    }
  }
  evaluate();

  // Internal iterative deepening, then a ladder of zero-window searches below alpha.
  if (depth >= PV_IID_MIN_DEPTH &&
      !(hash_move && hash_value >= alpha && hash_depth >= depth - PV_IID_BOUND_REACH)) {
    const int d = hash_move ? depth - PV_IID_HASH_MOVE_REDUCTION : depth - ONE_PLY;
    const int v = pv_node<Us>(alpha, beta, d, with_move(0, hash_move));
    if (v > alpha) {
      if (st.best_move) hash_move = st.best_move;
      hash_depth = d;
      hash_value = v;
    } else {
      for (int i = 0; i < PV_IID_STEPS; i++) {
        const int b = alpha - (PV_IID_MARGIN << i);
        exclusion_bound = b;
        if (hash_move && hash_depth >= depth - PV_IID_BOUND_REACH && hash_value >= b) break;
        const int w =
            search_zero_window<Us>(b, depth - IID_REDUCTION, with_move(IID_FLAGS, hash_move));
        if (w >= b) {
          if (st.best_move) hash_move = st.best_move;
          hash_depth = depth - IID_REDUCTION;
          hash_value = w;
          break;
        }
      }
    }
  }

  // The move list: evasions in check (a single one is extended), else the picker's moves; the
  // hash move goes first.
  const bool checked = in_check<Us>();
  int single = 0;
  if (checked) {
    st.capture_mask = ~Bitboard(0);
    alpha = max(alpha, ply - MATE);
    generate_evasions<Us>(st.moves);
    if (!st.moves[0]) return ply - MATE;
    if (!st.moves[1]) single = 2;
    st.stage = STAGE_EVASIONS;
  } else {
    st.stage = STAGE_FULL;
    st.node_flags = 0;
    load_reply_moves(st);
  }
  ListedMove list[MOVE_LIST_SIZE];
  int count = 0;
  for (Move m; (m = next_move<Us>()) && count < MOVE_LIST_SIZE - 1;) list[count++] = {m, st.stage};
  move_to_front(list, count, hash_move);

  clear_line(ply);  // the internal search above may have left a line here
  const bool split = opens_split_point(depth);
  if (split) open_split(ply, 1, alpha, beta, depth, 0);

  // The move loop, with the singular test of the hash move and the reductions of late quiet
  // moves; a move that raises alpha is searched again with the full window.
  const Move previous = parent_move();
  const int parent_ext = flags_extension(flags);
  int move_count = 0;
  for (int i = 0; i < count; i++) {
    const Move m = list[i].move;
    if (!passes_legality_filter<Us>(m)) continue;
    move_count++;
    if (skip_reversal(m, previous, alpha)) continue;
    const bool check = gives_check<Us>(m);
    int ext = check ? 2 : max(single, passed_push<Us>(m, depth, 2));
    if (m == hash_move && singular_test_wanted(depth, PV_SINGULAR_MIN_DEPTH, parent_ext, ext,
                                               hash_value > alpha, hash_depth))
      singular_test<Us>(hash_move, checked, hash_value, depth,
                        singular_first_level(parent_ext, ext), [&](int level, int bound) {
                          ext = max(ext, level == 2 ? max_singular_extension(parent_ext)
                                                    : level_one_singular_extension(parent_ext));
                          exclusion_depth = singular_depth(depth);
                          exclusion_bound = bound - 1;
                        });
    const int full = depth - ONE_PLY + ext;
    int reduced = full;
    const PickerStage stage = list[i].stage;
    if (is_late_quiet_stage(stage) && !check && move_count > LMR_MIN_COUNT &&
        depth >= LMR_MIN_DEPTH && ext == 0)
      reduced = max(LMR_MIN_RESULT, full + 1 - log2_floor(move_count));
    if (split && m != hash_move && move_count > 1) {
      defer_move(ply, m, reduced, full, stage, ext);
      continue;
    }
    make_move<Us>(m);
    int v;
    if (reduced > 1 && m != hash_move) {
      v = -search_zero_window<Them>(-alpha, reduced, child_flags(ext, CHILD_FLAGS));
      if (v > alpha) v = -search_pv<Them>(-beta, -alpha, full, child_flags(ext, 0));
    } else {
      v = -search_pv<Them>(-beta, -alpha, reduced, child_flags(ext, 0));
    }
    unmake_move<Us>(m);
    if (v > alpha) {
      alpha = v;
      if (split) split_raise_alpha(ply, v);
      st.best_move = m;
      take_child_line(ply, m);
      if (v >= beta) {
        store_lower(m, v, depth);
        return v;
      }
    }
  }

  if (move_count == 0 && !checked) return store_stalemate(true);

  if (split) {
    int result;
    if (pv_shared_moves<Us>(ply, beta, depth, alpha, result)) return result;
  }

  store_upper(alpha, depth);
  if (alpha > entry_alpha) {
    store_lower(st.best_move, alpha, depth);
    store_pv(st.best_move, alpha, depth, exclusion_bound,
             st.best_move == hash_move ? exclusion_depth : 0,
             int(i64(pos.nodes / 1024) - start_nodes));
  }
  return alpha;
}

}  // namespace

// The tables' verdict, where the position has one, settles the node or narrows its window: a
// win known below beta raises alpha to it, a loss known above alpha bounds the result.
template <Color Us>
int search_pv(int alpha, int beta, int depth, int flags) {
  // Empty until a move raises alpha: a node settled on entry ends its parent's line.
  clear_line(ply_index());
  TablebaseBound tb;
  if (!tablebase_bound(alpha, beta, depth, tb)) return pv_node<Us>(alpha, beta, depth, flags);
  if (tb.settled) return tb.value;
  const int v = pv_node<Us>(max(alpha, tb.low), min(beta, tb.high + 1), depth, flags);
  return min(max(v, tb.low), tb.high);
}

template int search_pv<White>(int, int, int, int);
template int search_pv<Black>(int, int, int, int);
