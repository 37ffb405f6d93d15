// Probing the tablebases: the ranking of the root moves by their distance to zeroing (or by
// their win-draw-loss value when only those tables are there), the win-draw-loss probe inside
// the tree, and the scores the results become.
#include "search/tablebase.hpp"

#include "parallel/hash.hpp"
#include "parallel/shared.hpp"
#include "search/control.hpp"
#include "search/margins.hpp"
#include "search/search.hpp"

static_assert(TABLEBASE_WIN < MATE_BAND - MAX_PLY,
              "a tablebase score must never read as a mate");

namespace {

TablebaseShare& share() { return shared_state.block->tablebases; }

}  // namespace

i64 tablebase_hits() { return __atomic_load_n(&share().hits, __ATOMIC_RELAXED); }

int shown_root_score(int score) {
  if (!tablebases.root_ranked) return score;
  // A mate or a tablebase result that the search has found says more than the root's verdict.
  const int magnitude = score < 0 ? -score : score;
  return magnitude > TABLEBASE_WIN - MAX_PLY ? score : tablebases.root_score;
}

#if VELK_SYZYGY

#include <tbprobe.h>

#include "board/notation.hpp"

namespace {

void count_hits(int n) { __atomic_fetch_add(&share().hits, i64(n), __ATOMIC_RELAXED); }

// The current position in Fathom's terms.
struct FathomPosition {
  u64 white, black, kings, queens, rooks, bishops, knights, pawns;
  unsigned ep;
  bool white_to_move;
};

FathomPosition fathom_position() {
  const Bitboard* bb = pos.board.bb;
  return {bb[White],
          bb[Black],
          bb[W_KING] | bb[B_KING],
          bb[W_QUEEN] | bb[B_QUEEN],
          bb[W_ROOK] | bb[B_ROOK],
          bb[W_LBISHOP] | bb[B_LBISHOP] | bb[W_DBISHOP] | bb[B_DBISHOP],
          bb[W_KNIGHT] | bb[B_KNIGHT],
          bb[W_PAWN] | bb[B_PAWN],
          cur().ep_square,
          cur().turn == White};
}

int piece_count() { return __builtin_popcountll(occupancy()); }

// The score of a win-draw-loss result met at `ply`.
int wdl_score(unsigned wdl, int ply) {
  switch (wdl) {
    case TB_WIN:
      return TABLEBASE_WIN - ply;
    case TB_LOSS:
      return ply - TABLEBASE_WIN;
    case TB_CURSED_WIN:
      return tablebases.rule50 ? 0 : TABLEBASE_CURSED_WIN;
    case TB_BLESSED_LOSS:
      return tablebases.rule50 ? 0 : -TABLEBASE_CURSED_WIN;
    default:
      return 0;
  }
}

// ---- The root ----

// Fathom's ranks of root moves: at least 900 wins within the fifty-move rule, above 0 wins that
// it spoils, 0 draws, and the same below 0 for losses.
constexpr int RANK_SURE = 900;
unsigned wdl_of_rank(int rank) {
  return rank >= RANK_SURE   ? TB_WIN
         : rank > 0          ? TB_CURSED_WIN
         : rank == 0         ? TB_DRAW
         : rank > -RANK_SURE ? TB_BLESSED_LOSS
                             : TB_LOSS;
}

// A position of the game since the last capture or pawn move has occurred twice: Fathom then
// ranks the winning moves by their distance to zeroing alone, so that the win goes forward.
bool repeated_since_zeroing() {
  const int reach =
      cur().reversible_plies < pos.history_index ? cur().reversible_plies : pos.history_index;
  for (int i = 0; i < reach; i++)
    for (int j = i + 4; j <= reach; j += 2)
      if (pos.key_history[pos.history_index - i] == pos.key_history[pos.history_index - j])
        return true;
  return false;
}

Move engine_move(TbMove m) {
  static const char PROMOTIONS[] = " qrbn";
  const int from = TB_MOVE_FROM(m), to = TB_MOVE_TO(m);
  const char text[6] = {char('a' + file_of(from)),       char('1' + rank_of(from)),
                        char('a' + file_of(to)),         char('1' + rank_of(to)),
                        PROMOTIONS[TB_MOVE_PROMOTES(m)], 0};
  return text_to_move(text);
}

bool allowed_at_root(Move m) {
  if (!limits.search_moves_active) return true;
  for (int i = 0; i < limits.search_moves_count; i++)
    if (limits.search_moves[i] == m) return true;
  return false;
}

// Fathom's root ranking (by distance to zeroing, else by win-draw-loss), static: it is large.
TbRootMoves ranked;

bool rank_with_fathom() {
  const FathomPosition p = fathom_position();
  const unsigned rule50 = cur().reversible_plies;
  const bool use_rule50 = tablebases.rule50 != 0;
  return tb_probe_root_dtz(p.white, p.black, p.kings, p.queens, p.rooks, p.bishops, p.knights,
                           p.pawns, rule50, 0, p.ep, p.white_to_move, repeated_since_zeroing(),
                           use_rule50, &ranked) ||
         tb_probe_root_wdl(p.white, p.black, p.kings, p.queens, p.rooks, p.bishops, p.knights,
                           p.pawns, rule50, 0, p.ep, p.white_to_move, use_rule50, &ranked);
}

}  // namespace

void rank_root_moves() {
  __atomic_store_n(&share().hits, 0, __ATOMIC_RELAXED);
  tablebases.root_ranked = 0;
  if (!tablebases.pieces || !root_result.root_list[0].move || cur().castle_flags ||
      piece_count() > tablebases.pieces || !rank_with_fathom())
    return;
  count_hits(int(ranked.size));

  // The best rank among the moves "searchmoves" allows; the moves with it are kept, first those
  // of the root list in their order, then those its generators leave out (under-promotions).
  Move moves[TB_MAX_MOVES];
  int best = -1 << 30;
  for (unsigned i = 0; i < ranked.size; i++) {
    moves[i] = engine_move(ranked.moves[i].move);
    if (allowed_at_root(moves[i]) && ranked.moves[i].tbRank > best) best = ranked.moves[i].tbRank;
  }
  RootMove kept[MAX_ROOT_MOVES + 1];
  int n = 0;
  auto keeps = [&](Move m) {
    for (unsigned i = 0; i < ranked.size; i++)
      if (moves[i] == m) return ranked.moves[i].tbRank == best && allowed_at_root(m);
    return false;
  };
  for (int i = 0; root_result.root_list[i].move; i++)
    if (keeps(Move(root_result.root_list[i].move))) kept[n++] = root_result.root_list[i];
  for (unsigned i = 0; i < ranked.size && n < MAX_ROOT_MOVES; i++) {
    bool listed = false;
    for (int k = 0; k < n; k++) listed |= kept[k].move == moves[i];
    if (!listed && keeps(moves[i])) kept[n++] = {moves[i], 0};
  }
  if (n == 0) return;
  for (int i = 0; i < n; i++) root_result.root_list[i] = kept[i];
  root_result.root_list[n] = {Move::none(), 0};
  root_result.root_count = n;
  tablebases.root_ranked = 1;
  tablebases.root_score = wdl_score(wdl_of_rank(best), 0);
}

bool probe_position(TablebaseVerdict& verdict) {
  if (!tablebases.largest || cur().castle_flags || piece_count() > tablebases.largest) return false;
  const FathomPosition p = fathom_position();
  const unsigned r =
      tb_probe_root(p.white, p.black, p.kings, p.queens, p.rooks, p.bishops, p.knights, p.pawns,
                    cur().reversible_plies, 0, p.ep, p.white_to_move, nullptr);
  if (r == TB_RESULT_FAILED) return false;
  // Fathom reports a mated side to move as TB_RESULT_CHECKMATE, whose WDL field reads "win".
  verdict = r == TB_RESULT_CHECKMATE ? TablebaseVerdict{TB_LOSS, 0}
                                     : TablebaseVerdict{int(TB_GET_WDL(r)), int(TB_GET_DTZ(r))};
  return true;
}

namespace search_detail {

bool probe_tablebase_node(int alpha, int beta, int depth, TablebaseBound& bound) {
  // A null move leaves no capture or pawn move behind it.
  if (!cur().move || piece_count() > tablebases.pieces) return false;
  const FathomPosition p = fathom_position();
  const unsigned wdl = tb_probe_wdl(p.white, p.black, p.kings, p.queens, p.rooks, p.bishops,
                                    p.knights, p.pawns, 0, 0, p.ep, p.white_to_move);
  if (wdl == TB_RESULT_FAILED) return false;
  count_hits(1);
  const int value = wdl_score(wdl, ply_index());
  // The result holds at any depth; it is stored somewhat deeper than the node so that it
  // outlives the entries of ordinary searches around it.
  const int stored_depth = depth + 12 < 127 ? depth + 12 : 127;
  const bool win = wdl == TB_WIN || (wdl == TB_CURSED_WIN && !tablebases.rule50);
  const bool loss = wdl == TB_LOSS || (wdl == TB_BLESSED_LOSS && !tablebases.rule50);
  if (!loss) store_lower(Move::none(), value, stored_depth);
  if (!win) store_upper(value, stored_depth);
  bound.value = value;
  bound.low = loss ? -MATE : value;
  bound.high = win ? MATE : value;
  bound.settled = win ? value >= beta : loss ? value <= alpha : true;
  return true;
}

}  // namespace search_detail

#else

void rank_root_moves() { tablebases.root_ranked = 0; }
bool probe_position(TablebaseVerdict&) { return false; }

namespace search_detail {
bool probe_tablebase_node(int, int, int, TablebaseBound&) { return false; }
}  // namespace search_detail

#endif
