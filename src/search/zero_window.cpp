// The zero-window search of non-PV nodes: all of the engine's selectivity lives here.
#include "search/cutoff.hpp"
#include "search/move_rules.hpp"

using namespace search_detail;

namespace {

// The deferred moves of a zero-window split point, searched together with the helpers. True
// when the node ends with `result`; false when every move is done without a cutoff. Kept out of
// the node's own frame: the jump back from a helper's cutoff lands here.
// The arguments are never written, so the jump back leaves them intact.
#pragma GCC diagnostic push
#ifndef __clang__  // a warning of g++ alone
#pragma GCC diagnostic ignored "-Wclobbered"
#endif
template <Color Us>
[[gnu::noinline]] bool zero_window_shared_moves(int ply, int beta, int depth, int flags,
                                                Move hash_move, int& result) {
  PlyState& st = cur();
  publish_split(ply);
  // A helper's move reached beta while this process searched below: the node fails high.
  if (setjmp(split_resume(ply))) {
    result =
        zero_window_cutoff<Us>(resume_at_split(ply), beta, beta, depth, flags, hash_move, true);
    return true;
  }
  SplitWalk walk = {ply, 0, 0, 0, Move::none()};
  Move m;
  int d, full, ext, score;
  for (;;) {
    const int r = split_next(walk, &m, &d, &full, &ext, &score);
    if (r == SPLIT_DONE) return false;
    if (r == SPLIT_CUTOFF) {
      result = zero_window_cutoff<Us>(m, score, beta, depth, flags, hash_move, true);
      return true;
    }
    // Another process may have settled this node meanwhile.
    if (int bound; hash_settles(table_key(st), beta, depth, &bound)) {
      close_split(ply, 0);
      result = bound;
      return true;
    }
    const MovePlan plan = {ext, full, d};
    const int v = search_zero_window_child<Us>(m, beta, plan);
    if (split_result(walk, v)) {
      result = zero_window_cutoff<Us>(m, v, beta, depth, flags, hash_move, true);
      return true;
    }
  }
}
#pragma GCC diagnostic pop

}  // namespace

template <Color Us>
int search_zero_window(int beta, int depth, int flags) {
  constexpr Color Them = opposite<Us>;
  check_window(beta - 1, beta, depth);
  node_entry_checks();
  if (depth < ONE_PLY) return quiesce<Us>(beta - 1, beta, 1, flags);
  PlyState& st = cur();
  const Board& b = pos.board;
  const int ply = ply_index();
  if (int settled; settled_on_zero_window_entry(beta, flags, settled)) return settled;
  if (TablebaseBound tb; tablebase_bound(beta - 1, beta, depth, tb) && tb.settled) return tb.value;
  Move hash_move = flags_move(flags);
  if (flags & FLAG_EVALUATE) evaluate();
  if (in_check<Us>())
    return search_in_check<Us>(beta, depth, flags & ~(FLAG_LIMITS | FLAG_EVALUATE));
  const int static_eval = st.static_eval;

  // Static null move.
  const int static_null = static_null_value(static_eval, depth);
  if (static_null >= beta && !their_pawn_on_seventh<Us>() && !(flags & FLAG_NEED_MOVE) &&
      depth <= STATIC_NULL_MAX_DEPTH)
    return static_null;
  // Razoring.
  if (static_eval + RAZOR_MARGIN < beta && depth <= RAZOR_MAX_DEPTH) {
    const int q = quiesce<Us>(beta - 1, beta, 1, with_move(FLAG_PROBE_HASH, hash_move));
    return max(q, static_eval + RAZOR_MARGIN);
  }

  // Hash probe: a bound that settles the node, otherwise the hash move and the known bounds.
  st.best_move = hash_move;
  int low_value = -MATE, low_depth = -1, high_value = MATE, high_depth = 0;
  if (HashEntry* h = probe_hash(table_key(st))) {
    h->date = hash.date;
    if (h->high_depth > 0) {
      high_value = hash_high(*h);
      high_depth = h->high_depth;
      if (high_value < beta && high_depth >= depth) return high_value;
    }
    if (h->move) {
      hash_move = Move(h->move);
      st.best_move = hash_move;
      low_depth = h->low_depth;
      if (low_depth > 0) low_value = hash_low(*h);
    }
    if (h->low_depth >= depth && hash_low(*h) >= beta && (h->move || !(flags & FLAG_NEED_MOVE)))
      return hash_low(*h);
  }
  // PV-hash probe.
  if (int settled;
      depth >= PV_HASH_MIN_DEPTH &&
      pv_hash_settles(depth, flags & FLAG_NEED_MOVE, hash_move, low_depth, low_value, settled))
    return settled;
  int best = depth < FAIL_HARD_MIN_DEPTH ? ply - MATE : beta - 1;

  // Internal iterative deepening finds a move to try first.
  if (depth >= IID_MIN_DEPTH && !(flags & FLAG_NO_NULL) &&
      !(hash_move && low_value >= beta && low_depth >= depth - IID_BOUND_REACH) &&
      !(high_value < beta && high_depth >= depth - IID_BOUND_REACH)) {
    const int v =
        search_zero_window<Us>(beta, depth - IID_REDUCTION, with_move(IID_FLAGS, hash_move));
    if (v >= beta) {
      if (st.best_move) hash_move = st.best_move;
      low_value = beta;
      low_depth = depth - IID_REDUCTION;
    }
  }

  // Null move; when it fails, the capture that refuted it marks the threatened square.
  Bitboard threat_squares = 0;
  if (depth >= NULL_MOVE_MIN_DEPTH && static_eval + NULL_MOVE_MARGIN >= beta &&
      !(flags & FLAG_NO_NULL) &&
      (!their_pawn_ready_to_promote<Us>() || depth >= NULL_MOVE_PROMOTION_DEPTH) &&
      !(high_value < beta && high_depth >= depth - NULL_MOVE_BOUND_REACH) &&
      (depth < NULL_MOVE_VERIFY_DEPTH || low_value >= beta) && beta > -MATE_BAND &&
      has_pieces<Us>()) {
    // The child leaves no move when it ends in quiescence or by its static rules; the threat
    // must not come from a move of another position left in that record.
    pos.ply[ply + 1].best_move = Move::none();
    make_null_move();
    const int v = -search_zero_window<Them>(1 - beta, depth - NULL_MOVE_REDUCTION, FLAG_PROBE_HASH);
    unmake_null_move();
    if (v >= beta) {
      if (depth < NULL_MOVE_VERIFY_DEPTH) store_lower(Move::none(), v, depth);
      return v;
    }
    const Move reply = pos.ply[ply + 1].best_move;
    if (reply && b.square[reply.to()]) threat_squares = bit(reply.to());
  }

  // The hash move first, with the singular test and the recapture extension.
  int move_count = 0, singular = 0;
  if (hash_move && is_pseudo_legal<Us>(hash_move) && passes_legality_filter<Us>(hash_move)) {
    move_count = 1;
    int ext = gives_check<Us>(hash_move) ? 1 : passed_push<Us>(hash_move, depth, 1);
    const int plain = ext;
    ext = singular_extension<Us, false>(beta, depth, flags, hash_move, ext, low_value, low_depth);
    if (ext != plain) singular = ext;
    if (depth < RECAPTURE_MAX_DEPTH && st.move && hash_move.to() == st.move.to() &&
        b.square[hash_move.to()])
      ext = max(ext, RECAPTURE_EXTENSION);
    const int no_null =
        (low_value >= beta && low_depth >= depth - NO_NULL_BOUND_REACH) ? FLAG_NO_NULL : 0;
    make_move<Us>(hash_move);
    const int v = -search_zero_window<Them>(1 - beta, depth - ONE_PLY + ext,
                                            child_flags(ext, CHILD_FLAGS | no_null));
    unmake_move<Us>(hash_move);
    if (v > best) {
      best = v;
      if (v >= beta)
        return zero_window_cutoff<Us>(hash_move, v, beta, depth, flags, hash_move, false);
    }
  }

  // The move loop: the picker's moves, pruned, reduced or deferred to a split point.
  st.stage = STAGE_FULL;
  st.node_flags = 0;
  load_reply_moves(st);
  const Move previous = parent_move();
  const int futility = futility_value(static_eval, depth);
  const bool futile = enter_futility_stage<Us>(st, depth, beta, futility, best);
  const bool split = opens_split_point(depth);
  if (split) open_split(ply, 0, beta - 1, beta, depth, singular);

  for (Move m; (m = next_move<Us>());) {
    if (!admit_move<Us>(m, hash_move, previous, beta - 1, move_count, best)) continue;
    MovePlan plan;
    if (!plan_zero_window_move<Us>(st, m, depth, beta, move_count, futility, threat_squares, best,
                                   plan))
      continue;
    if (split && move_count > 1) {
      defer_move(ply, m, plan.reduced, plan.depth, st.stage, plan.ext);
      continue;
    }
    const int v = search_zero_window_child<Us>(m, beta, plan);
    if (v > best) {
      best = v;
      if (v >= beta) return zero_window_cutoff<Us>(m, v, beta, depth, flags, hash_move, split);
    }
  }

  if (move_count == 0 && !futile) return store_stalemate(false);

  if (split) {
    int result;
    if (zero_window_shared_moves<Us>(ply, beta, depth, flags, hash_move, result)) return result;
  }

  store_upper(best, depth);
  return best;
}

template int search_zero_window<White>(int, int, int);
template int search_zero_window<Black>(int, int, int);
