// What a zero-window node records when a move reaches beta: the hash bound, killers, history
// and the reply table.
#pragma once

#include "search/common.hpp"

namespace search_detail {

template <Color Us>
inline int zero_window_cutoff(Move m, int v, int beta, int depth, int flags, Move hash_move,
                              bool split) {
  PlyState& st = cur();
  const Board& b = pos.board;
  st.best_move = m;
  if (depth >= FAIL_HARD_MIN_DEPTH) v = min(v, beta);
  store_lower(m, v, depth);
  if (is_quiet(m)) {
    if (st.killer[0] != m && !(flags & FLAG_NO_KILLER)) {
      st.killer[1] = st.killer[0];
      st.killer[0] = Move(m);
    }
    history_success(b.piece_on(m.from()), m.to());
    // Every quiet move handed out or passed over before m counts as a try.
    if (!split && m != hash_move && st.stage == STAGE_QUIETS) {
      for (const u32* w = st.losing_captures_end; w < st.list_cursor - 1; w++)
        history_try(b.piece_on(word_move(*w).from()), word_move(*w).to());
    }
    if (st.move) {
      const int to = st.move.to();
      Move* reply = stats.reply[b.square[to]][to];
      if (reply[0] != m) {
        reply[1] = reply[0];
        reply[0] = Move(m);
      }
    }
  }
  return v;
}

}  // namespace search_detail
