// Quiescence: captures, near-horizon checks and a few positional quiet moves, and the evasions
// of a side in check.
#include "search/common.hpp"

using namespace search_detail;

namespace {

// The end of the ply stack (also without FLAG_LIMITS: the stack ends at record 127) and the
// draw rules, which the quiescence searches always apply on entry.
bool settled_on_quiescence_entry(int& result) {
  if (ply_index() >= LAST_PLY) {
    evaluate();
    return result = cur().static_eval, true;
  }
  if (draw_by_rule()) return result = 0, true;
  return false;
}

// A stored bound of any depth that settles the window; otherwise the move of a stored lower
// bound becomes the hash move. A hit keeps the entry current, as in the main searches. Inlined:
// it runs at most quiescence nodes, and a call costs more than the probe's own work.
[[gnu::always_inline]] inline bool bound_settles(u64 key, int alpha, int beta, Move& hash_move,
                                                 int& result) {
  HashEntry* h = probe_hash(key);
  if (!h) return false;
  h->date = hash.date;
  if (h->low_depth > 0) {
    if (const int low = hash_low(*h); low >= beta) return result = low, true;
    hash_move = Move(h->move);
  }
  if (h->high_depth > 0 && hash_high(*h) <= alpha) return result = hash_high(*h), true;
  return false;
}

}  // namespace

template <Color Us>
int quiesce(int alpha, int beta, int depth, int flags) {
  constexpr Color Them = opposite<Us>;
  check_window(alpha, beta, depth);
  PlyState& st = cur();
  const Board& b = pos.board;
  // Entry: the end of the stack and the draw rules; in check, the evasion search.
  if (int settled; settled_on_quiescence_entry(settled)) return settled;
  if (flags & FLAG_EVALUATE) evaluate();
  if (in_check<Us>()) return quiesce_in_check<Us>(alpha, beta, depth, FLAG_PROBE_HASH);

  // Stand pat.
  const int static_eval = st.static_eval;
  int best = static_eval + STAND_PAT_MARGIN;
  if (best > alpha) {
    alpha = best;
    if (best >= beta) return best;
  }
  // The captures of a more valuable piece searched: with none, positional quiet moves follow.
  int gaining_captures = 0;
  // Hash probe.
  Move hash_move = Move::none();
  int settled;
  if ((flags & FLAG_PROBE_HASH) && bound_settles(table_key(st), alpha, beta, hash_move, settled))
    return settled;

  // The capture ladder: captures that cannot lift the node to alpha are left out.
  st.capture_mask = b.bb[Them];
  capture_ladder<Us>(st, alpha, static_eval, best);

  auto search_child = [&](Move move, bool check) {
    make_move<Us>(move);
    int v = check ? -quiesce_in_check<Them>(-beta, -alpha, depth - 1, CHILD_FLAGS)
                  : -quiesce<Them>(-beta, -alpha, depth - 1, CHILD_FLAGS);
    unmake_move<Us>(move);
    return v;
  };
  auto on_mask = [&](Move move) {
    return b.square[move.to()] && (st.capture_mask & bit(move.to()));
  };
  // Raises best and alpha; true when the value reaches beta.
  auto reaches_beta = [&](int v) {
    if (v <= best) return false;
    best = v;
    if (v <= alpha) return false;
    alpha = v;
    return v >= beta;
  };

  // The hash move first when it is tactical or its gain or check may reach alpha; a quiet one
  // that fails ends a zero-window node at the depths where no quiet check is tried.
  if (hash_move && is_pseudo_legal<Us>(hash_move) && passes_legality_filter<Us>(hash_move)) {
    const bool tactical = on_mask(hash_move) || hash_move.is_special();
    if (tactical || static_eval + gain_of(hash_move) > alpha || gives_check<Us>(hash_move)) {
      gaining_captures =
          PieceValue[b.square[hash_move.to()]] > PieceValue[b.square[hash_move.from()]];
      const int v = search_child(hash_move, false);
      if (reaches_beta(v)) {
        store_lower(hash_move, v, 1);
        return v;
      }
      if (!tactical &&
          (depth < QUIESCE_CHECKS_MIN_DEPTH ||
           (depth < 0 && static_eval + QUIESCE_CHECKS_MARGIN < alpha)) &&
          alpha >= beta - 1)
        return alpha;
    }
  }

  // Captures that pass the exchange test, best first.
  generate_captures<Us>(st.moves);
  st.list_cursor = st.moves;
  for (Move m; (m = pick_best());) {
    if (m == hash_move || !passes_legality_filter<Us>(m) ||
        !exchange_test<Us>(m, EXCHANGE_PRUNING_THRESHOLD))
      continue;
    if (PieceValue[b.square[m.to()]] > PieceValue[b.square[m.from()]]) gaining_captures++;
    const int v = search_child(m, false);
    if (reaches_beta(v)) {
      store_lower(m, v, 1);
      return v;
    }
  }

  // Quiet checks near the horizon.
  if (depth < QUIESCE_CHECKS_MIN_DEPTH) return best;
  if (depth < 0 && static_eval + QUIESCE_CHECKS_MARGIN < alpha) return best;

  const Move previous = parent_move();
  generate_checks<Us>(st.moves);
  st.list_cursor = st.moves;
  for (Move m; (m = pick_best());) {
    if (m == hash_move || !passes_legality_filter<Us>(m)) continue;
    if (skip_reversal(m, previous, alpha)) continue;
    if (!exchange_test<Us>(m, EXCHANGE_PRUNING_THRESHOLD)) continue;
    const int v = search_child(m, true);
    if (reaches_beta(v)) {
      store_lower(m, v, 1);
      return v;
    }
  }

  // Positional quiet moves, when nothing else is going on: no capture of a more valuable piece,
  // nothing of ours threatened, no discovered check ready for the opponent, no enemy pawn
  // about to promote.
  const Bitboard their_units = b.bb[Them] & ~b.bb[own<Them>(PAWN)];
  if (gaining_captures == 0 && static_eval + POSITIONAL_MARGIN >= alpha &&
      !(b.bb[Us] & st.threats) && !(st.blockers[Them] & their_units) &&
      !their_pawn_ready_to_promote<Us>()) {
    st.gain_margin = alpha - static_eval + POSITIONAL_GAIN_MARGIN;
    generate_positional_quiet<Us>(st.moves);
    st.list_cursor = st.moves;
    int positional_moves = 0;
    for (Move m; positional_moves < POSITIONAL_MOVES_MAX && (m = pick_best());) {
      if (m == hash_move || !passes_legality_filter<Us>(m)) continue;
      if (skip_reversal(m, previous, alpha)) continue;
      if (!exchange_test<Us>(m, EXCHANGE_PRUNING_THRESHOLD)) continue;
      positional_moves++;
      const int v = search_child(m, false);
      if (reaches_beta(v)) {
        if (st.killer[0] != m) {
          st.killer[1] = st.killer[0];
          st.killer[0] = m;
        }
        store_lower(m, v, 1);
        return v;
      }
    }
  }

  // No move reached beta: an upper bound.
  store_upper(best, 1);
  return best;
}

template <Color Us>
int quiesce_in_check(int alpha, int beta, int depth, int flags) {
  constexpr Color Them = opposite<Us>;
  check_window(alpha, beta, depth);
  PlyState& st = cur();
  const Board& b = pos.board;
  // Entry: the end of the stack and the draw rules, then the hash probe.
  if (int settled; settled_on_quiescence_entry(settled)) return settled;
  Move hash_move = Move::none();
  int settled;
  if ((flags & FLAG_PROBE_HASH) && bound_settles(table_key(st), alpha, beta, hash_move, settled))
    return settled;
  if (flags & FLAG_EVALUATE) evaluate();

  // The first value: mated, or within the margin of alpha the evaluation less that margin,
  // with the capture ladder.
  const int static_eval = st.static_eval;
  int best = ply_index() - MATE;
  st.capture_mask = ~Bitboard(0);
  in_check_ladder<Us>(st, alpha, static_eval, best);
  // Being mated here at once can already be beta or more (a beta at or below the mate at this
  // ply): the node fails high without searching its evasions in an empty window.
  if (best >= beta) return best;
  alpha = max(alpha, best);

  // The evasions: a single one is extended; a tactical hash move goes first.
  generate_evasions<Us>(st.moves);
  if (!st.moves[0]) return best;
  int ext = 0;
  if (!st.moves[1]) {
    ext = 1;
  } else {
    score_quiet_moves(st.moves);
    if (hash_move && ((b.square[hash_move.to()] && (st.capture_mask & bit(hash_move.to()))) ||
                      hash_move.is_special())) {
      for (u32* w = st.moves; *w; w++)
        if (word_move(*w) == hash_move) *w |= 0x7FFF0000;
    }
  }

  // The move loop: late quiet evasions only when they check, quiet ones pruned by their gain.
  const Move previous = parent_move();
  st.list_cursor = st.moves;
  int n = 0;
  for (Move m; (m = pick_best());) {
    if (!admit_move<Us>(m, Move::none(), previous, alpha, n, best)) continue;
    if (is_quiet(m)) {
      if (n > QUIESCE_QUIET_EVASIONS && !gives_check<Us>(m)) continue;
      const int v = static_eval + gain_of(m) + QUIET_GAIN_MARGIN;
      if (v <= alpha) {
        best = max(best, v);
        continue;
      }
    }
    make_move<Us>(m);
    const int v = -quiesce<Them>(-beta, -alpha, depth - 1 + ext, CHILD_FLAGS);
    unmake_move<Us>(m);
    if (v > best) {
      best = v;
      if (v > alpha) {
        alpha = v;
        if (v >= beta) return v;
      }
    }
  }
  return best;
}

template int quiesce<White>(int, int, int, int);
template int quiesce<Black>(int, int, int, int);
template int quiesce_in_check<White>(int, int, int, int);
template int quiesce_in_check<Black>(int, int, int, int);
