// Small rules every search routine shares.
#pragma once

#include <cassert>

#include "board/attack_sets.hpp"
#include "board/checks.hpp"
#include "board/legality.hpp"
#include "board/makemove.hpp"
#include "board/movegen.hpp"
#include "board/picker.hpp"
#include "board/position.hpp"
#include "board/stats.hpp"
#include "board/tables.hpp"
#include "eval/evaluate.hpp"
#include "parallel/hash.hpp"
#include "parallel/shared.hpp"
#include "parallel/split.hpp"
#include "platform/process.hpp"
#include "search/control.hpp"
#include "search/host.hpp"
#include "search/limits.hpp"
#include "search/margins.hpp"
#include "search/search.hpp"
#include "search/tablebase.hpp"

namespace search_detail {

// Debug builds check the call of every node search. Its window lies within the scores there
// are, widened by the most an aspiration window around a mate score reaches beyond them; it is
// empty only where a bound was held at a mate score (a helper's window moved to its split
// node's ply stops at the mates). Its depth is one no line reaches by its extensions: the root
// starts below MAX_PLY half plies, and a move's extension never exceeds the ply it costs.
constexpr int WINDOW_BOUND = MATE + ASPIRATION_MAX_STEP;
constexpr int MAX_NODE_DEPTH = 2 * MAX_PLY;
inline void check_window(int alpha, int beta, int depth) {
  assert(-WINDOW_BOUND <= alpha && beta <= WINDOW_BOUND);
  assert(alpha < beta || alpha >= MATE - MAX_PLY || beta <= MAX_PLY - MATE);
  assert(depth < MAX_NODE_DEPTH);
  (void)alpha, (void)beta, (void)depth;
}

// A node of this depth opens a split point when the process may split. A search at a limited
// strength opens none: its node budget is that of one process. Nor does a search of a small
// endgame (signals.solo_endgame, only ever set in the first process).
inline bool opens_split_point(int depth) {
  const int min_depth = proc.process_index == 0 ? SPLIT_MIN_DEPTH : HELPER_SPLIT_MIN_DEPTH;
  return depth >= min_depth && !limits.strength_elo && !signals.solo_endgame && splits_enabled();
}

inline int max(int a, int b) { return a > b ? a : b; }
inline int min(int a, int b) { return a < b ? a : b; }
inline int log2_floor(int x) { return 31 - __builtin_clz(unsigned(x)); }

// The reversible plies at which the game is drawn by the fifty-move rule.
constexpr int FIFTY_MOVE_PLIES = 100;

// The side to move is checkmated. Only for the rare nodes at the fifty-move point, whose
// attack sets may not be made yet: it makes them for the legal move list and puts the
// record's own back.
inline bool side_to_move_mated() {
  PlyState& st = cur();
  const Color us = st.turn;
  if (!square_attacked(king_square(us), ~us, occupancy())) return false;
  const Bitboard attacks[2] = {st.attacks[0], st.attacks[1]};
  const Bitboard blockers[2] = {st.blockers[0], st.blockers[1]};
  const bool were_current = sets_current(st);
  compute_attack_sets();
  Move legal[256];
  const bool mated = generate_legal_moves(legal) == 0;
  st.attacks[0] = attacks[0], st.attacks[1] = attacks[1];
  st.blockers[0] = blockers[0], st.blockers[1] = blockers[1];
  mark_sets_current(st, were_current);  // the sets put back are as current as they were
  return mated;
}

// The fifty-move rule (the game is drawn once the count reaches 100, unless the move that
// reached it mated) and a repetition inside the line or the game.
inline bool draw_by_rule() {
  const int plies = cur().reversible_plies;
  if (plies >= FIFTY_MOVE_PLIES) {
    if (side_to_move_mated()) return false;
    note_fifty_decided(pos.cur);
    return true;
  }
  return key_repeats(plies);
}

template <Color Us>
inline bool in_check() {
  return (cur().attacks[opposite<Us>] & pos.board.bb[own<Us>(KING)]) != 0;
}

inline bool is_quiet(Move move) { return !pos.board.square[move.to()] && !move.is_special(); }

template <Color Us>
inline bool has_pieces() {
  const Bitboard* bb = pos.board.bb;
  return (bb[Us] ^ bb[own<Us>(PAWN)] ^ bb[own<Us>(KING)]) != 0;
}

// The opponent has a pawn on its seventh rank.
template <Color Us>
inline bool their_pawn_on_seventh() {
  constexpr Color Them = opposite<Us>;
  return (pos.board.bb[own<Them>(PAWN)] & relative_rank_mask<Them>(6)) != 0;
}

// ... with an empty square in front of it.
template <Color Us>
inline bool their_pawn_ready_to_promote() {
  constexpr Color Them = opposite<Us>;
  const Bitboard p7 = pos.board.bb[own<Them>(PAWN)] & relative_rank_mask<Them>(6);
  const Bitboard fronts = Them == White ? p7 << 8 : p7 >> 8;
  return (fronts & ~occupancy()) != 0;
}

// A push of a passed pawn from the side's sixth or seventh rank: `bonus` below
// PASSED_PUSH_MAX_DEPTH.
template <Color Us>
inline int passed_push(Move move, int depth, int bonus) {
  const int from = move.from();
  if (depth >= PASSED_PUSH_MAX_DEPTH || pos.board.square[from] != own<Us>(PAWN)) return 0;
  if (!(cur().passers & bit(from))) return 0;
  return relative_rank<Us>(from) >= 5 ? bonus : 0;
}

// The reversal rule keeps a side that is not behind from shuffling back: with alpha >= 0, a
// plain non-capturing move that exactly undoes the side's own previous move (`previous`, the
// parent record's move) after at least two reversible plies is not searched. A castling keeps
// the count running but cannot be undone, so a previous move with flags never counts.
inline bool skip_reversal(Move move, Move previous, int alpha) {
  if (alpha < 0 || cur().reversible_plies < 2 || !previous || move.flags() || previous.flags())
    return false;
  if (pos.board.square[move.to()]) return false;
  return previous.from() == move.to() && previous.to() == move.from();
}

inline Move parent_move() { return ply_index() > 0 ? pos.cur[-1].move : Move::none(); }

// The head of a move loop: whether `m` is searched. A move other than `skip` that passes the
// legality filter counts in `move_count`; one the reversal rule leaves out stands for the draw the
// shuffling would reach, so best rises to 0.
template <Color Us>
inline bool admit_move(Move m, Move skip, Move previous, int alpha, int& move_count, int& best) {
  if (m == skip || !passes_legality_filter<Us>(m)) return false;
  move_count++;
  if (skip_reversal(m, previous, alpha)) {
    best = max(best, 0);
    return false;
  }
  return true;
}

// Moves the record of `move`, when one of the first `count` holds it, to the front; the others
// keep their order.
template <typename Record>
inline void move_to_front(Record* list, int count, Move move) {
  for (int i = 0; i < count; i++) {
    if (list[i].move != move) continue;
    const Record first = list[i];
    for (int j = i; j > 0; j--) list[j] = list[j - 1];
    list[0] = first;
    return;
  }
}

// A node with no legal move that is not in check is stalemate: a draw no deeper search
// changes, stored as exact (in the PV hash too from the PV nodes and the root).
inline int store_stalemate(bool pv_node) {
  store_upper(0, EXACT_DEPTH);
  store_lower(Move::none(), 0, EXACT_DEPTH);
  if (pv_node) store_pv(Move::none(), 0, EXACT_DEPTH, 0, 0, 0);
  return 0;
}

inline void load_reply_moves(PlyState& st) {
  const int to = st.move.to();
  const int piece = pos.board.square[to];
  st.reply_move[0] = stats.reply[piece][to][0];
  st.reply_move[1] = stats.reply[piece][to][1];
}

// The node searched at `depth` without `move`.
template <Color Us>
inline int search_without(Move move, bool in_check, int beta, int depth) {
  return in_check ? search_excluding_in_check<Us>(beta, depth, with_move(0, move))
                  : search_excluding<Us>(beta, depth, with_move(0, move));
}

// A move without a legal alternative is forced rather than singular: there is nothing to test
// it against. Extending it would let a line of forced replies (a cornered king's) gain more
// depth than its moves cost, so such a line would hardly ever reach the horizon.
inline bool only_legal_move() {
  Move legal[256];
  return generate_legal_moves(legal) <= 1;
}

// The singular test of a node's first move against `ref` (its hash bound, or the previous
// iteration's score at the root): the other moves, searched without it, stay below
// ref - min(depth / 2, 16) (level 1) and below ref - min(depth, 32) (level 2). The test starts
// at level `from` (2 when the move's extension already is the level-1 one) and stops at the
// first level that does not hold; `reached(level, bound)` hears of each level that holds. A
// move with no legal alternative is not tested.
// Returns the highest level that held, 0 for none.
template <Color Us, typename Reached>
inline int singular_test(Move move, bool in_check, int ref, int depth, int from,
                         const Reached& reached) {
  if (only_legal_move()) return 0;
  const int sdepth = singular_depth(depth);
  const int bounds[3] = {0, singular_bound(ref, depth, 1), singular_bound(ref, depth, 2)};
  int level = 0;
  for (int l = from; l <= 2; l++) {
    if (search_without<Us>(move, in_check, bounds[l], sdepth) >= bounds[l]) break;
    level = l;
    reached(l, bounds[l]);
  }
  return level;
}

inline int gain_of(Move move) { return stats.gain[pos.board.square[move.from()]][move.from_to()]; }

// Node entry bookkeeping: the node count published and the messages read every 16 nodes and,
// in the first process, input.
inline void node_entry_checks() {
  if (pos.nodes >= shared_state.nodes_at_last_publish + 16) {
    publish_nodes_and_read_messages();
    // At every publication rather than at the input poll, so that a node limit is passed by a few
    // nodes per process, not by thousands.
    if (limits.node_limit) check_node_limit();
  }
  if (proc.process_index == 0 && pos.nodes > signals.last_poll_nodes + INPUT_POLL_NODES) {
    signals.last_poll_nodes = pos.nodes;
    search_host.poll(1);
  }
}

// Mate-distance bounds (with FLAG_LIMITS), the end of the ply stack (always: a null-move child
// has no FLAG_LIMITS) and the draw rules (with FLAG_LIMITS) on entry of a zero-window node.
// True when they settle the node; its value is then in `result`.
inline bool settled_on_zero_window_entry(int beta, int flags, int& result) {
  const int ply = ply_index();
  if (flags & FLAG_LIMITS) {
    if (beta <= ply - MATE) return result = beta, true;
    if (beta > MATE - ply) return result = beta - 1, true;
  }
  if (ply >= LAST_PLY) {
    evaluate();
    return result = cur().static_eval, true;
  }
  if ((flags & FLAG_LIMITS) && draw_by_rule()) return result = 0, true;
  return false;
}

// The PV hash at a zero-window node from PV_HASH_MIN_DEPTH on: a found entry is copied into the
// main hash; one at least as deep as the node settles it (its move becomes the best move), unless
// `need_move`, when only the move is taken; a shallower one with a move deeper than the known
// lower bound supplies the hash move and that bound.
inline bool pv_hash_settles(int depth, bool need_move, Move& hash_move, int& low_depth,
                            int& low_value, int& result) {
  PlyState& st = cur();
  PVHashEntry* p = probe_pv_hash(table_key(st));
  if (!p) return false;
  p->date = hash.date;
  const Move move(p->move);
  const int value = pv_hash_value(*p), stored_depth = p->depth;
  store_lower(move, value, stored_depth);
  store_upper(value, stored_depth);
  if (stored_depth >= depth) {
    if (move) st.best_move = move;
    return need_move ? false : (result = value, true);
  }
  if (move && stored_depth > low_depth) {
    hash_move = move;
    st.best_move = move;
    low_depth = stored_depth;
    low_value = value;
  }
  return false;
}

// Whether the singular test of a move with extension `ext` runs: from `min_depth` on, while the
// extension is below the most the parent's extension `parent` allows, with a known bound that
// holds (`bound_holds`) from at least the depth of the test's searches.
inline bool singular_test_wanted(int depth, int min_depth, int parent, int ext, bool bound_holds,
                                 int known_depth) {
  return depth >= min_depth && ext < max_singular_extension(parent) && bound_holds &&
         known_depth >= singular_depth(depth);
}
// The level the test starts at: 2 when the extension already is the level-1 one.
inline int singular_first_level(int parent, int ext) {
  return ext < level_one_singular_extension(parent) ? 1 : 2;
}

// Narrows capture_mask and raises best along the margin ladder of the quiescence searches and
// the shallow in-check nodes: captures of a kind that cannot lift the static evaluation above
// alpha are left out.
template <Color Us>
inline void capture_ladder(PlyState& st, int alpha, int static_eval, int& best) {
  constexpr Color Them = opposite<Us>;
  if (alpha < static_eval + LADDER_MARGINS[0]) return;  // the common case: nothing to leave out
  const Bitboard* bb = pos.board.bb;
  const Bitboard kinds[4] = {
      bb[own<Them>(PAWN)], bb[own<Them>(KNIGHT)] | bb[own<Them>(LBISHOP)] | bb[own<Them>(DBISHOP)],
      bb[own<Them>(ROOK)], bb[own<Them>(QUEEN)]};
  for (int i = 0; i < 4 && alpha >= static_eval + LADDER_MARGINS[i]; i++) {
    st.capture_mask &= ~kinds[i];
    best = static_eval + LADDER_MARGINS[i];
  }
}

// In check near the horizon (capture_mask holding every square): with alpha at or above the
// evaluation less IN_CHECK_MARGIN, that value is the node's first and the capture ladder leaves
// out the captures that cannot reach alpha.
template <Color Us>
inline void in_check_ladder(PlyState& st, int alpha, int static_eval, int& best) {
  if (alpha < static_eval - IN_CHECK_MARGIN) return;
  st.capture_mask = pos.board.bb[opposite<Us>];
  best = static_eval - IN_CHECK_MARGIN;
  capture_ladder<Us>(st, alpha, static_eval, best);
}

}  // namespace search_detail
