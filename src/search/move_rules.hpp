// The per-move decisions of the zero-window move loops (also used by the excluded-move search):
// extensions, late-move pruning and reductions, gain and futility pruning, exchange pruning.
#pragma once

#include "search/common.hpp"

namespace search_detail {

struct MovePlan {
  int ext;
  int depth;    // full depth after the move
  int reduced;  // depth of the first search
};

// Returns false when the move is pruned (best may have been raised).
template <Color Us>
inline bool plan_zero_window_move(PlyState& st, Move m, int depth, int beta, int move_count,
                                  int futility, Bitboard threat_squares, int& best,
                                  MovePlan& plan) {
  const PickerStage stage = st.stage;
  const bool check = stage == STAGE_CHECKS || gives_check<Us>(m);
  plan.ext = check ? 1 : passed_push<Us>(m, depth, 1);
  plan.depth = depth - ONE_PLY + plan.ext;
  plan.reduced = plan.depth;
  const bool quiet = is_quiet(m);
  if (quiet && !check) {
    if (is_late_quiet_stage(stage)) {
      if (move_count > late_move_count(depth) && !answers_threat<Us>(m, threat_squares)) {
        st.node_flags |= NODE_FLAG_UNSORTED_QUIETS;
        return false;
      }
      if (depth >= LMR_MIN_DEPTH && plan.ext == 0 && move_count > LMR_MIN_COUNT)
        plan.reduced = max(LMR_MIN_RESULT, plan.depth - log2_floor(move_count));
    }
    const int gain = gain_of(m);
    const int quiet_gain = st.static_eval + gain + QUIET_GAIN_MARGIN;
    if (quiet_gain < beta && depth <= QUIET_GAIN_MAX_DEPTH) {
      best = max(best, quiet_gain);
      return false;
    }
    if (move_count > LATE_FUTILITY_MIN_COUNT) {
      const int late = gain + futility - LATE_FUTILITY_STEP * log2_floor(move_count);
      if (late < beta && depth <= FUTILITY_MAX_DEPTH) {
        best = max(best, late);
        return false;
      }
    }
  }
  if (quiet) {
    if (depth <= EXCHANGE_PRUNING_MAX_DEPTH && has_pieces<Us>() &&
        !exchange_test<Us>(m, EXCHANGE_PRUNING_THRESHOLD))
      return false;
  } else if (!check) {
    if (stage == STAGE_TARGET_CAPTURES && depth <= EXCHANGE_PRUNING_MAX_DEPTH &&
        !exchange_test<Us>(m, EXCHANGE_PRUNING_THRESHOLD))
      return false;
    if (stage == STAGE_LOSING_CAPTURES && depth <= LOSING_CAPTURE_MAX_DEPTH) return false;
  }
  return true;
}

// Futility stage: only captures of the remaining targets and checks are generated.
template <Color Us>
inline bool enter_futility_stage(PlyState& st, int depth, int beta, int futility, int& best) {
  constexpr Color Them = opposite<Us>;
  if (futility >= beta || depth > FUTILITY_MAX_DEPTH) return false;
  st.stage = STAGE_CAPTURES_CHECKS;
  best = max(best, futility);
  st.capture_mask = pos.board.bb[Them];
  const int pawn_futility = pawn_futility_value(st.static_eval, depth);
  if (pawn_futility < beta) {
    best = max(best, pawn_futility);
    st.capture_mask &= ~pos.board.bb[own<Them>(PAWN)];
  }
  return true;
}

// A zero-window child search with the re-search at full depth after a reduction that failed high.
template <Color Us>
inline int search_zero_window_child(Move m, int beta, const MovePlan& plan) {
  constexpr Color Them = opposite<Us>;
  make_move<Us>(m);
  int v = -search_zero_window<Them>(1 - beta, plan.reduced, child_flags(plan.ext, CHILD_FLAGS));
  if (v >= beta && plan.reduced < plan.depth)
    v = -search_zero_window<Them>(1 - beta, plan.depth, child_flags(plan.ext, CHILD_FLAGS_NO_NULL));
  unmake_move<Us>(m);
  return v;
}

}  // namespace search_detail

namespace search_detail {

// The singular test of a zero-window node's hash move (from SINGULAR_MIN_DEPTH on): when every
// other move stays below the lowered bounds, the hash move's extension `ext` grows to the most the
// parent's extension allows. `known` and `known_depth` are the node's lower bound and its depth.
template <Color Us, bool InCheck>
inline int singular_extension(int beta, int depth, int flags, Move hash_move, int ext, int known,
                              int known_depth) {
  const int parent = flags_extension(flags);
  if (!singular_test_wanted(depth, SINGULAR_MIN_DEPTH, parent, ext, known >= beta, known_depth))
    return ext;
  const int level = singular_test<Us>(hash_move, InCheck, beta, depth,
                                      singular_first_level(parent, ext), [](int, int) {});
  return level == 2   ? max_singular_extension(parent)
         : level == 1 ? level_one_singular_extension(parent)
                      : ext;
}

// The evasions of a zero-window node in check, taken best first from the scored list at
// list_cursor, every one but `skip`: a single reply earns `single`, late quiet evasions are
// pruned or reduced, a reduced evasion is always searched again at full depth. Returns the
// evasion that reached beta (its value in best), or none.
template <Color Us>
inline Move search_evasion_list(int beta, int depth, int single, Move skip, int& best,
                                int& move_count) {
  constexpr Color Them = opposite<Us>;
  const Move previous = parent_move();
  const int static_eval = cur().static_eval;
  for (Move m; (m = pick_best());) {
    if (!admit_move<Us>(m, skip, previous, beta - 1, move_count, best)) continue;
    const bool check = gives_check<Us>(m);
    const int ext = check ? 1 : max(single, passed_push<Us>(m, depth, 1));
    const int full = depth - ONE_PLY + ext;
    int reduced = full;
    if (is_quiet(m) && !check) {
      if (move_count > late_move_count(depth)) continue;
      const int quiet_gain = static_eval + gain_of(m) + QUIET_GAIN_MARGIN;
      if (quiet_gain < beta && depth <= QUIET_GAIN_MAX_DEPTH) {
        best = max(best, quiet_gain);
        continue;
      }
      if (depth >= LMR_MIN_DEPTH && move_count > 1 && ext == 0)
        reduced = max(LMR_MIN_RESULT, full - 1 - log2_floor(move_count));
    }
    make_move<Us>(m);
    int v = -search_zero_window<Them>(1 - beta, reduced, child_flags(ext, CHILD_FLAGS));
    if (reduced < full)
      v = -search_zero_window<Them>(1 - beta, full, child_flags(ext, CHILD_FLAGS_NO_NULL));
    unmake_move<Us>(m);
    if (v > best) {
      best = v;
      if (v >= beta) return m;
    }
  }
  return Move::none();
}

}  // namespace search_detail
