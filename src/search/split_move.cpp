// The search of one move taken from a split point (by a helper, or by the owner's own walk).
#include "search/common.hpp"

namespace {

template <Color Us>
int split_move_for(Move move, int depth, int full_depth, int extension, int alpha, int beta,
                   int pv_node) {
  constexpr Color Them = opposite<Us>;
  const int first_flags = child_flags(extension, CHILD_FLAGS);
  make_move<Us>(move);
  int v;
  if (pv_node) {
    // With alpha 20 the child's beta is -20, so a child score of -21 makes v 21.
    v = -search_zero_window<Them>(-alpha, depth, first_flags);
    // The zero window only shows that v exceeds alpha; the score itself needs the open window,
    // even when depth equals full_depth.
    if (v > alpha) v = -search_pv<Them>(-beta, -alpha, full_depth, child_flags(extension, 0));
  } else {
    v = -search_zero_window<Them>(1 - beta, depth, first_flags);
    // An unreduced search that fails high already counts at full depth and is not repeated.
    if (v >= beta && depth < full_depth)
      v = -search_zero_window<Them>(1 - beta, full_depth,
                                    child_flags(extension, CHILD_FLAGS_NO_NULL));
  }
  // A stop during the searches jumps to search_abort and skips this; restore_root then puts the
  // board back.
  unmake_move<Us>(move);
  return v;
}

}  // namespace

int search_split_move(Color side, Move move, int depth, int full_depth, int extension, int alpha,
                      int beta, int pv_node) {
  return side == White
             ? split_move_for<White>(move, depth, full_depth, extension, alpha, beta, pv_node)
             : split_move_for<Black>(move, depth, full_depth, extension, alpha, beta, pv_node);
}
