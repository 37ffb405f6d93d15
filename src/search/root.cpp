// The root searches: the root move list, the search of the root moves and the multi-PV search.
#include <cstring>

#include "search/common.hpp"
#include "search/lines.hpp"
#include "search/strength_limit.hpp"

using namespace search_detail;

// Records 1..127 start every root move and iteration empty. Only the fields a search may read
// before it writes them need it: the killers, the best move (read after a null-move search that
// ended early), the evaluation key (so that every ply is evaluated and updates the gain table
// afresh) and the attack set the selective depth is read from. The bench signature shows that
// this gives the same search as clearing the whole records.
void clear_line_records() {
  for (int i = 1; i < MAX_PLY; i++) {
    PlyState& st = pos.ply[i];
    st.killer[0] = st.killer[1] = Move::none();
    st.best_move = Move::none();
    st.eval_key = 0;
    st.attacks[0] = 0;
  }
}

int selective_depth() {
  int n = 0;
  while (n < LAST_PLY && pos.ply[n + 1].attacks[0]) n++;
  return n;
}

void note_root_best(int score, int depth, bool lower) {
  root_result.best_score = score;
  root_result.best_depth = depth;
  root_result.best_seldepth = selective_depth();
  root_result.best_lower = lower;
}

namespace {

bool in_search_moves(Move m) {
  for (int i = 0; i < limits.search_moves_count; i++)
    if (limits.search_moves[i] == m) return true;
  return false;
}

// Appends to the `n` moves of `list` the legal rook, bishop and knight promotions among `allowed`
// (every one when null) that it does not hold yet, in square order (origin, then destination),
// rook before bishop before knight: the generators offer queens, and knights only when they
// check. Returns the new length.
int add_missing_underpromotions(RootMove* list, int n, const Move* allowed, int allowed_count) {
  Move legal[256];
  const int count = generate_legal_moves(legal);
  const int first = n;
  for (int i = 0; i < count; i++) {
    const Move m = legal[i];
    if (!m.is_promotion() || m.flags() == PROMO_QUEEN) continue;
    bool listed = false;
    for (int k = 0; k < first; k++) listed |= list[k].move == m;
    if (listed) continue;
    if (allowed) {
      bool found = false;
      for (int k = 0; k < allowed_count; k++) found |= allowed[k] == m;
      if (!found) continue;
    }
    // The legal list gives the kinds of one promotion in that order: keep it.
    int j = n++;
    for (; j > first && list[j - 1].move.from_to() > m.from_to(); j--) list[j] = list[j - 1];
    list[j] = {m, 0};
  }
  return n;
}

template <Color Us>
void build_root_list_for() {
  PlyState& st = cur();
  Move hash_move = Move::none();
  int hash_depth = -1;
  if (const HashEntry* h = probe_hash(table_key(st))) {
    if (h->move) hash_move = Move(h->move), hash_depth = h->low_depth;
  }
  if (const PVHashEntry* p = probe_pv_hash(table_key(st))) {
    if (p->move && p->depth > hash_depth) hash_move = Move(p->move);
  }
  if (in_check<Us>()) {
    st.stage = STAGE_EVASIONS;
  } else {
    st.stage = STAGE_FULL;
    st.node_flags = 0;
    load_reply_moves(st);
  }
  int n = 0;
  for (Move m; (m = next_move<Us>()) && n < MAX_ROOT_MOVES;) {
    if (!passes_legality_filter<Us>(m)) continue;
    if (limits.search_moves_active && !in_search_moves(m)) continue;
    root_result.root_list[n++] = {m, 0};
  }
  // A position whose only legal moves are under-promotions the generators leave out still
  // needs a move to play, and an under-promotion that "searchmoves" names is searched even when
  // other moves are named with it.
  if (n == 0 || limits.search_moves_active)
    n = add_missing_underpromotions(root_result.root_list, n,
                                    limits.search_moves_active ? limits.search_moves : nullptr,
                                    limits.search_moves_count);
  move_to_front(root_result.root_list, n, hash_move);
  root_result.root_list[n] = {Move::none(), 0};
  root_result.root_count = n;
}

// Stable selection by order score, highest first; then the first record gets 2, others 0.
void sort_root_list() {
  RootMove* list = root_result.root_list;
  for (int i = 0; list[i].move; i++) {
    int best = i;
    for (int j = i + 1; list[j].move; j++)
      if (list[j].order_score > list[best].order_score) best = j;
    const RootMove chosen = list[best];
    for (int j = best; j > i; j--) list[j] = list[j - 1];
    list[i] = chosen;
  }
  for (int i = 0; list[i].move; i++) list[i].order_score = 0;
  if (list[0].move) list[0].order_score = 2;
}

// The root's result, kept across a re-search that may not confirm it.
struct RootBest {
  Move move;
  int score, depth, seldepth, lower;
  void restore() const {
    root_result.best_move = move;
    root_result.best_score = score;
    root_result.best_depth = depth;
    root_result.best_seldepth = seldepth;
    root_result.best_lower = lower;
  }
};

bool info_wanted(int depth) { return depth >= INFO_MIN_DEPTH || io.input_is_console; }

// "go mate N": the side to move mates in at most N moves.
bool mate_limit_met(int score) {
  return limits.mate_limit_score && score >= limits.mate_limit_score;
}

template <Color Us>
int search_root_for(int alpha, int beta, int depth) {
  constexpr Color Them = opposite<Us>;
  // Entry: the root list ordered by the last iteration, the root record evaluated.
  if (depth < ONE_PLY) depth = ONE_PLY;
  if (!root_result.root_list[0].move) return 0;
  search_host.iteration_started(depth / 2);
  sort_root_list();
  PlyState& st = pos.ply[0];
  st.best_move = Move::none();
  evaluate();
  const Move first = root_result.root_list[0].move;
  const int prev = signals.previous_score;
  const int entry_alpha = alpha;
  const bool checked = in_check<Us>();
  const i64 start_nodes = i64(pos.nodes / 1024);
  int exclusion_bound = 0, exclusion_depth = 0;

  // The move loop: the first move with the full window and the singular test, the others with
  // a zero window (late quiet ones reduced) and again with the full one when they beat alpha.
  int move_count = 0;
  for (int i = 0; root_result.root_list[i].move; i++) {
    const Move m = root_result.root_list[i].move;
    if (!passes_legality_filter<Us>(m)) continue;
    move_count++;
    clear_line_records();
    search_host.root_move_started(m, move_count);
    if (skip_reversal(m, limits.previous_game_move, alpha)) continue;
    const bool check = gives_check<Us>(m);
    int ext = check ? 2 : passed_push<Us>(m, depth, 2);
    // At the root the level is the extension; the time check reads it as soon as it holds.
    if (m == first && depth >= PV_SINGULAR_MIN_DEPTH && prev > alpha)
      singular_test<Us>(first, checked, prev, depth, 1, [&](int level, int bound) {
        ext = max(ext, level);
        signals.singular_level = level;
        exclusion_depth = singular_depth(depth);
        exclusion_bound = bound - 1;
      });
    const int full = depth - ONE_PLY + ext;
    int reduced = full;
    if (is_quiet(m) && !check && move_count > LMR_MIN_COUNT && depth >= LMR_MIN_DEPTH && ext == 0)
      reduced = max(LMR_MIN_RESULT, full + 1 - log2_floor(move_count));
    make_move<Us>(m);
    int v;
    if (reduced <= 1 || m == first) {
      v = -search_pv<Them>(-beta, -alpha, reduced, child_flags(ext, 0));
    } else {
      v = -search_zero_window<Them>(-alpha, reduced, child_flags(ext, CHILD_FLAGS));
      if (v > alpha) {
        root_result.root_list[i + 1].order_score = 1;
        signals.first_move_holds = 0;
        // Until the re-search settles it, the move is the best one with the bound it reached:
        // the interface hears of the change now, and a stop meanwhile plays it.
        const RootBest former = {root_result.best_move, root_result.best_score,
                                 root_result.best_depth, root_result.best_seldepth,
                                 root_result.best_lower};
        root_result.best_move = m;
        note_root_best(v, depth / 2, true);
        if (io.output_enabled && info_wanted(depth)) {
          unmake_move<Us>(m);  // the line starts at the root
          search_host.best_line(depth / 2, alpha, alpha + 1, v);
          make_move<Us>(m);
        }
        v = -search_pv<Them>(-beta, -alpha, full, child_flags(ext, 0));
        if (v <= alpha) former.restore();
      }
    }
    unmake_move<Us>(m);
    if (v > alpha) {
      if (m != first) {
        signals.best_move_changed = 1;
        root_result.root_list[i].order_score = move_count + 3;
      }
      signals.fail_low = 0;
      root_result.best_move = m;
      set_root_line(root_lines.best, m, depth / 2);
      note_root_best(v, depth / 2, v >= beta);
      store_lower(m, v, depth);
      const bool mate_found = mate_limit_met(v);
      if (info_wanted(depth) || mate_found) search_host.best_line(depth / 2, entry_alpha, beta, v);
      if (mate_found) stop_search();
      alpha = v;
      st.best_move = m;
      if (v >= beta) {
        store_lower(m, v, depth);
        return v;
      }
    } else if (m == first) {
      signals.fail_low = 1;
      signals.singular_level = 0;
      if (info_wanted(depth)) search_host.best_line(depth / 2, entry_alpha, beta, v);
    }
  }
  // The end: stalemate, or the bounds the moves gave (a "searchmoves" subset bounds the
  // position only from below).
  if (move_count == 0 && !checked) return store_stalemate(true);
  if (!limits.search_moves_active) store_upper(alpha, depth);
  if (alpha > entry_alpha) {
    store_lower(st.best_move, alpha, depth);
    if (!limits.search_moves_active)
      store_pv(st.best_move, alpha, depth, exclusion_bound,
               st.best_move == first ? exclusion_depth : 0,
               int(i64(pos.nodes / 1024) - start_nodes));
  }
  return alpha;
}

// Moves the word at `i`, with its line, up past every earlier word with a lower score.
void bubble_up(int i) {
  u32* list = root_result.multipv_list;
  CollectedLine* lines = root_lines.multipv;
  while (i > 0 && word_score(list[i]) > word_score(list[i - 1])) {
    const u32 w = list[i];
    list[i] = list[i - 1];
    list[i - 1] = w;
    const CollectedLine line = lines[i];
    lines[i] = lines[i - 1];
    lines[i - 1] = line;
    i--;
  }
}

// The best line has a new first move, or its first move fell below the window an aspiration
// search would have given it: the time rules read the flags search_root sets in these cases.
void note_multipv_flags(Move first, int previous) {
  const u32 best = root_result.multipv_list[0];
  if (word_move(best) != first) {
    signals.best_move_changed = 1;
    signals.first_move_holds = 0;
  }
  signals.fail_low = word_move(best) == first && word_score(best) <= previous - ASPIRATION_WINDOW;
}

u32 with_score(u32 word, int v) { return word_move(word).code() | (u32(u16(i16(v))) << 16); }

template <Color Us>
int search_root_multipv_for(int depth) {
  constexpr Color Them = opposite<Us>;
  const int n = root_lines_wanted();
  search_host.iteration_started(depth / 2);
  u32* list = root_result.multipv_list;
  CollectedLine* lines = root_lines.multipv;
  int worst = MATE;
  const Move first = word_move(list[0]);
  const int previous = signals.previous_score;

  // The first n moves, each with the full window.
  int i = 0;
  for (; i < n && list[i]; i++) {
    const Move m = word_move(list[i]);
    search_host.root_move_started(m, i + 1);
    const int ext = passed_push<Us>(m, depth, 2);
    make_move<Us>(m);
    const int v = -search_pv<Them>(-MATE, MATE, depth - ONE_PLY + ext, child_flags(ext, 0));
    list[i] = with_score(list[i], v);
    worst = min(worst, v);
    unmake_move<Us>(m);
    set_root_line(lines[i], m, depth / 2);
    bubble_up(i);
    note_multipv_flags(first, previous);
    root_result.best_move = word_move(list[0]);
    note_root_best(word_score(list[0]), depth / 2, false);
    pos.ply[0].static_eval = word_score(list[0]);
    search_host.multipv_lines();
    if (mate_limit_met(word_score(list[0]))) stop_search();
  }
  // The others against the n-th best score: one that beats it takes its place.
  for (; list[i]; i++) {
    const Move m = word_move(list[i]);
    search_host.root_move_started(m, i + 1);
    const int ext = passed_push<Us>(m, depth, 2);
    make_move<Us>(m);
    int v = -search_zero_window<Them>(-worst, depth - ONE_PLY + ext, child_flags(ext, CHILD_FLAGS));
    if (v > worst) v = -search_pv<Them>(-MATE, -worst, depth - ONE_PLY + ext, child_flags(ext, 0));
    list[i] = with_score(list[i], v);
    unmake_move<Us>(m);
    if (v > worst) {
      const u32 word = list[i];
      for (int j = i; j > n - 1; j--) list[j] = list[j - 1];
      list[n - 1] = word;
      set_root_line(lines[n - 1], m, depth / 2);
      bubble_up(n - 1);
      note_multipv_flags(first, previous);
      root_result.best_move = word_move(list[0]);
      note_root_best(word_score(list[0]), depth / 2, false);
      pos.ply[0].static_eval = word_score(list[0]);
      worst = word_score(list[n - 1]);
      search_host.multipv_lines();
      if (mate_limit_met(word_score(list[0]))) stop_search();
    }
  }
  return pos.ply[0].static_eval;
}

}  // namespace

void build_root_list() {
  clear_root_lines();
  if (cur().turn == White)
    build_root_list_for<White>();
  else
    build_root_list_for<Black>();
  rank_root_moves();
}

int search_root(int alpha, int beta, int depth) {
  return cur().turn == White ? search_root_for<White>(alpha, beta, depth)
                             : search_root_for<Black>(alpha, beta, depth);
}

int search_root_multipv(int depth) {
  return cur().turn == White ? search_root_multipv_for<White>(depth)
                             : search_root_multipv_for<Black>(depth);
}
