// The margins and depth thresholds of the node searches. Depths are in half plies throughout: a
// move costs 2, an extension adds 1 or 2 (a whole ply in the PV search), and a node of depth
// below 2 is a quiescence node. Margins are in centipawns of the evaluation.
#pragma once

#include "board/score.hpp"

namespace search_detail {

// Static null move: a zero-window node whose evaluation less a margin growing with the depth
// stays at or above beta fails high without a search.
constexpr int STATIC_NULL_MAX_DEPTH = 13;
constexpr int static_null_value(int static_eval, int depth) {
  return static_eval - 90 - 8 * depth - 32 * (depth > 5 ? depth - 5 : 0);
}

// Razoring: a shallow zero-window node this far below beta gets only a quiescence search.
constexpr int RAZOR_MAX_DEPTH = 3;
constexpr int RAZOR_MARGIN = 50;

// Zero-window nodes from this depth on clip a cutoff's value to beta and start below beta
// instead of at the mate bound.
constexpr int FAIL_HARD_MIN_DEPTH = 10;

// Zero-window nodes from this depth on read the PV hash.
constexpr int PV_HASH_MIN_DEPTH = 20;

// Internal iterative deepening of a zero-window node: a search this much shallower finds a move,
// unless a stored bound no more than IID_BOUND_REACH shallower settles the question already.
constexpr int IID_MIN_DEPTH = 12;
constexpr int IID_REDUCTION = 8;
constexpr int IID_BOUND_REACH = 12;
// The PV node's: the same without its hash move's ply, then a ladder of zero-window searches at
// depth - IID_REDUCTION below alpha (PV_IID_STEPS steps, PV_IID_MARGIN doubled each time).
constexpr int PV_IID_MIN_DEPTH = 6;
constexpr int PV_IID_BOUND_REACH = 8;
constexpr int PV_IID_HASH_MOVE_REDUCTION = 4;
constexpr int PV_IID_STEPS = 5;
constexpr int PV_IID_MARGIN = 8;

// Null move: at least this deep, with the evaluation at most NULL_MOVE_MARGIN below beta.
constexpr int NULL_MOVE_MIN_DEPTH = 4;
constexpr int NULL_MOVE_MARGIN = 3;
constexpr int NULL_MOVE_REDUCTION = 8;
// Below this depth no null move while an enemy pawn is ready to promote.
constexpr int NULL_MOVE_PROMOTION_DEPTH = 10;
// An upper bound below beta no more than this shallower makes the null move needless.
constexpr int NULL_MOVE_BOUND_REACH = 10;
// From this depth on a null move needs a known lower bound at beta; below it, its fail high is
// stored.
constexpr int NULL_MOVE_VERIFY_DEPTH = 12;
// A hash move whose lower bound at beta is no more than this shallower gets a child without
// null move.
constexpr int NO_NULL_BOUND_REACH = 12;
// In check, a stored lower bound no more than this shallower gives the node's first value.
constexpr int IN_CHECK_BOUND_REACH = 8;

// Singular test: from this depth on in zero-window nodes, and from PV_SINGULAR_MIN_DEPTH on in
// PV nodes and at the root.
constexpr int SINGULAR_MIN_DEPTH = 16;
constexpr int PV_SINGULAR_MIN_DEPTH = 12;
// The depth of the searches without the tested move, and its two lowered bounds.
constexpr int singular_depth(int depth) { return depth - (depth / 2 < 12 ? depth / 2 : 12); }
constexpr int singular_bound(int ref, int depth, int level) {
  return level == 1 ? ref - (depth / 2 < 16 ? depth / 2 : 16) : ref - (depth < 32 ? depth : 32);
}
// The singular test's extensions by the parent's extension: the most it gives (level 2) and the
// extension of level 1.
constexpr int max_singular_extension(int parent) { return parent == 0 ? 3 : parent == 1 ? 2 : 1; }
constexpr int level_one_singular_extension(int parent) { return parent == 0 ? 2 : 1; }
// Below this depth a zero-window node's hash move that recaptures on the last move's square
// is extended by RECAPTURE_EXTENSION (a whole ply); a passed pawn's push from its sixth or
// seventh rank is extended.
constexpr int RECAPTURE_MAX_DEPTH = 16;
constexpr int RECAPTURE_EXTENSION = 2;
constexpr int PASSED_PUSH_MAX_DEPTH = 16;

// Nodes from this depth on open split points: the first process's, and a helper's when helpers
// split.
constexpr int SPLIT_MIN_DEPTH = 10;
constexpr int HELPER_SPLIT_MIN_DEPTH = 10;
// When helpers split, a root of this many pieces or fewer (kings included) is searched by the
// first process alone. These trees are tiny, and the helpers' results reaching the hash in
// another order can make one grow a hundredfold (KQ v K: 6 million nodes alone, over 500 million
// with one helper).
constexpr int SOLO_ENDGAME_PIECES = 4;

// The move loop. Late quiet moves past late_move_count are pruned; from LMR_MIN_DEPTH on,
// quiet moves after the first LMR_MIN_COUNT are reduced (to no less than LMR_MIN_RESULT).
constexpr int late_move_count(int depth) { return depth * depth / 6 + 3; }
constexpr int LMR_MIN_DEPTH = 6;
constexpr int LMR_MIN_COUNT = 3;
constexpr int LMR_MIN_RESULT = 3;
// A quiet move whose evaluation gain leaves the node below beta is pruned at this depth and
// less.
constexpr int QUIET_GAIN_MAX_DEPTH = 3;
constexpr int QUIET_GAIN_MARGIN = 10;
// Futility: late quiet moves (after LATE_FUTILITY_MIN_COUNT, the margin shrinking with the
// move count) and the futility stage, up to FUTILITY_MAX_DEPTH.
constexpr int FUTILITY_MAX_DEPTH = 19;
constexpr int LATE_FUTILITY_MIN_COUNT = 7;
constexpr int LATE_FUTILITY_STEP = 25;
constexpr int futility_value(int static_eval, int d) {
  return static_eval + 70 + 8 * (d + 4 * (d > 7 ? d - 7 : 0));
}
constexpr int pawn_futility_value(int static_eval, int d) { return static_eval + 200 + 32 * d; }
// Exchange pruning of quiet moves and of captures in the futility stage (the quiescence
// searches prune with the same threshold), and the depth limit for losing captures.
constexpr int EXCHANGE_PRUNING_MAX_DEPTH = 9;
constexpr int EXCHANGE_PRUNING_THRESHOLD = -50;
constexpr int LOSING_CAPTURE_MAX_DEPTH = 5;

// A shallow node in check drops the captures that cannot lift it to beta: the evaluation
// less this margin is its first value.
constexpr int IN_CHECK_LADDER_MAX_DEPTH = 3;
constexpr int IN_CHECK_MARGIN = 10;

// The capture ladder (quiescence and shallow in-check nodes): with alpha this far above the
// evaluation, captures of pawns, then of minor pieces, rooks and queens cannot reach it.
constexpr int LADDER_MARGINS[4] = {200, 500, 700, 1400};

// Quiescence. Depths here count down from 1 in single steps. The side to move stands at its
// evaluation plus a small margin; quiet checks are tried down to QUIESCE_CHECKS_MIN_DEPTH, and
// below depth 0 only within QUIESCE_CHECKS_MARGIN of alpha; up to POSITIONAL_MOVES_MAX quiet
// moves with a gain are tried within POSITIONAL_MARGIN when nothing else is going on.
constexpr int STAND_PAT_MARGIN = 3;
constexpr int QUIESCE_CHECKS_MIN_DEPTH = -2;
constexpr int QUIESCE_CHECKS_MARGIN = 50;
constexpr int POSITIONAL_MARGIN = 30;
constexpr int POSITIONAL_GAIN_MARGIN = 6;
constexpr int POSITIONAL_MOVES_MAX = 3;
// In check, quiet evasions after the first QUIESCE_QUIET_EVASIONS are tried only when they check.
constexpr int QUIESCE_QUIET_EVASIONS = 3;

// Aspiration windows: from iteration ASPIRATION_MIN_ITERATION (plies) on, the root is searched
// in a window of ASPIRATION_WINDOW either side of the last score, widened on the failing side by
// a step that doubles each time; once the step reaches ASPIRATION_MAX_STEP the full window is
// searched. An iteration that ends SCORE_DROP_MARGIN below the previous one lets the time
// control give more time.
constexpr int ASPIRATION_MIN_ITERATION = 7;
constexpr int ASPIRATION_WINDOW = 16;
constexpr int ASPIRATION_MAX_STEP = 512;
constexpr int SCORE_DROP_MARGIN = 50;

// Instant moves from the PV hash: a stored root result no more than INSTANT_MOVE_DEPTH_REACH
// shallower than the last iteration is played at once when the time it stands for reaches the
// threshold, the soft limit or, for a move shown singular (its exclusion bound at least
// INSTANT_MOVE_SINGULAR_MARGIN below its value), INSTANT_MOVE_SINGULAR_PERCENT of it, and
// INSTANT_MOVE_CLEAR_PERCENT of it when the bound is INSTANT_MOVE_CLEAR_MARGIN below. After
// INSTANT_MOVES_MAX instant moves in a row the engine searches again.
constexpr int INSTANT_MOVE_DEPTH_REACH = 8;
constexpr int INSTANT_MOVE_SINGULAR_MARGIN = 10;
constexpr int INSTANT_MOVE_CLEAR_MARGIN = 20;
constexpr int INSTANT_MOVE_SINGULAR_PERCENT = 30;
constexpr int INSTANT_MOVE_CLEAR_PERCENT = 20;
constexpr int INSTANT_MOVES_MAX = 3;

// A mate for the side to move is proved, and a search under a clock plays it, once an iteration
// of at least the mate's own plies and MATE_PROOF_EXTRA_PLIES more gives it as an exact score:
// every reply on the way was then searched deeper than the line needs, so reductions and
// pruning cannot have hidden a defence, and a deeper search can only find a shorter mate.
constexpr int MATE_PROOF_EXTRA_PLIES = 6;
constexpr bool mate_proved(int exact_score, int iteration_plies) {
  const int mate_plies = MATE - exact_score;
  return exact_score > MATE_BAND && iteration_plies >= mate_plies + 1 + MATE_PROOF_EXTRA_PLIES;
}

}  // namespace search_detail
