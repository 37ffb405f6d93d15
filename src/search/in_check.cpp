// The zero-window search of a node whose side to move is in check: evasions only.
#include "search/move_rules.hpp"

using namespace search_detail;

template <Color Us>
int search_in_check(int beta, int depth, int flags) {
  constexpr Color Them = opposite<Us>;
  check_window(beta - 1, beta, depth);
  if (depth < ONE_PLY) return quiesce_in_check<Us>(beta - 1, beta, 1, flags);
  PlyState& st = cur();
  const Board& b = pos.board;
  const int ply = ply_index();
  if (int settled; settled_on_zero_window_entry(beta, flags, settled)) return settled;
  // Hash probe.
  Move hash_move = flags_move(flags);
  st.best_move = hash_move;
  int low_depth = -1, hash_value = -MATE, best = ply - MATE;
  if (HashEntry* h = probe_hash(table_key(st))) {
    h->date = hash.date;
    if (h->high_depth >= depth && hash_high(*h) < beta) return hash_high(*h);
    if (h->move) {
      hash_move = Move(h->move);
      st.best_move = hash_move;
      low_depth = h->low_depth;
    }
    if (h->low_depth >= depth && hash_low(*h) >= beta) return hash_low(*h);
    // A bound of depth 0 does not exist, and "mated here" says nothing.
    if (h->low_depth > 0 && h->low_depth >= depth - IN_CHECK_BOUND_REACH &&
        hash_low(*h) > ply - MATE)
      hash_value = hash_low(*h);
  }
  // PV-hash probe.
  if (int settled; depth >= PV_HASH_MIN_DEPTH &&
                   pv_hash_settles(depth, false, hash_move, low_depth, hash_value, settled))
    return settled;
  if (low_depth >= depth && hash_value > -MATE_BAND) best = min(max(best, hash_value), beta - 1);
  if (flags & FLAG_EVALUATE) evaluate();
  const int static_eval = st.static_eval;

  // Near the horizon, captures that cannot reach beta are left out.
  st.capture_mask = ~Bitboard(0);
  if (depth <= IN_CHECK_LADDER_MAX_DEPTH) in_check_ladder<Us>(st, beta - 1, static_eval, best);

  generate_evasions<Us>(st.moves);
  if (!st.moves[0]) return best;
  const int single = st.moves[1] ? 0 : 2;

  // The hash move first, with the singular test; it may not answer the check.
  int move_count = 0;
  if (hash_move && is_pseudo_legal<Us>(hash_move) && passes_legality_filter<Us>(hash_move)) {
    move_count = 1;
    int ext = gives_check<Us>(hash_move) ? 1 : max(single, passed_push<Us>(hash_move, depth, 1));
    ext = singular_extension<Us, true>(beta, depth, flags, hash_move, ext, hash_value, low_depth);
    const int no_null =
        (hash_value >= beta && low_depth >= depth - NO_NULL_BOUND_REACH) ? FLAG_NO_NULL : 0;
    make_move<Us>(hash_move);
    evaluate();
    if (cur().attacks[Them] & b.bb[own<Us>(KING)]) {
      // The stored move does not answer the check.
      unmake_move<Us>(hash_move);
      move_count = 0;
    } else {
      const int v = -search_zero_window<Them>(1 - beta, depth - ONE_PLY + ext,
                                              child_flags(ext, EVALUATED_CHILD_FLAGS | no_null));
      unmake_move<Us>(hash_move);
      if (v > best) {
        best = v;
        if (v >= beta) {
          st.best_move = hash_move;
          store_lower(hash_move, v, depth);
          return v;
        }
      }
    }
  }

  // The move loop over the remaining evasions.
  score_quiet_moves(st.moves);
  st.list_cursor = st.moves;
  if (const Move m = search_evasion_list<Us>(beta, depth, single, hash_move, best, move_count)) {
    st.best_move = m;
    store_lower(m, best, depth);
    return best;
  }
  store_upper(best, depth);
  return best;
}

template int search_in_check<White>(int, int, int);
template int search_in_check<Black>(int, int, int);
