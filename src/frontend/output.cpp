#include "frontend/output.hpp"

#include <cstdio>
#include <cstring>

#include "board/attack_sets.hpp"
#include "board/legality.hpp"
#include "board/makemove.hpp"
#include "board/notation.hpp"
#include "board/picker.hpp"
#include "board/position.hpp"
#include "eval/evaluate.hpp"
#include "frontend/go.hpp"
#include "frontend/options.hpp"
#include "parallel/hash.hpp"
#include "parallel/shared.hpp"
#include "platform/clock.hpp"
#include "platform/output.hpp"
#include "search/control.hpp"
#include "search/search.hpp"
#include "search/tablebase.hpp"
#include "search/wdl_model.hpp"

namespace {

// The most plies a shown line holds.
constexpr int SHOWN_PLIES = 100;

struct PvState {
  Move pv[SHOWN_PLIES + 1];  // the moves, then a 0
  int count;                 // the number of moves
};
PvState line;

// The hash move of the current position, if it is a legal move here.
template <Color Us>
bool playable(Move move) {
  if (!is_pseudo_legal<Us>(move) || !passes_legality_filter<Us>(move)) return false;
  make_move<Us>(move);
  const bool legal = !square_attacked(king_square(Us), ~Us, occupancy());
  unmake_move<Us>(move);
  return legal;
}

bool playable_here(Move move) {
  evaluate();
  return cur().turn == White ? playable<White>(move) : playable<Black>(move);
}

// The attack sets of the current record, made for the legal moves of a position the shown line
// looks at. The record's evaluation key no longer vouches for its sets then: the search would
// otherwise take them, unchanged, for those of the position it last evaluated there, should it
// meet that position again at this ply, and generate its moves from another position's sets.
void make_sets_for_lines() {
  compute_attack_sets();
  cur().eval_key = 0;
}

bool checkmated() {
  const Color us = cur().turn;
  if (!square_attacked(king_square(us), ~us, occupancy())) return false;
  make_sets_for_lines();
  Move legal[256];
  return generate_legal_moves(legal) == 0;
}

// A move of the current position that mates, or Move::none().
Move mating_move() {
  make_sets_for_lines();
  Move legal[256];
  const int n = generate_legal_moves(legal);
  for (int i = 0; i < n; i++) {
    make_move_any(legal[i]);
    const bool mates = checkmated();
    unmake_move_any(legal[i]);
    if (mates) return legal[i];
  }
  return Move::none();
}

// Completes a line that ends one or two plies short of the mate its score announces, where the
// search found the last moves in the quiescence search or the hash lost them: with the mating
// move, or with a defence after which every defence allows a mate in one, and that mate. Makes
// the moves it adds.
void complete_mate(int missing) {
  if (missing == 1) {
    const Move m = mating_move();
    if (m) line.pv[line.count++] = m, make_move_any(m);
    return;
  }
  make_sets_for_lines();
  Move legal[256];
  const int n = generate_legal_moves(legal);
  Move reply = Move::none();
  for (int i = 0; i < n; i++) {
    make_move_any(legal[i]);
    const Move m = mating_move();
    unmake_move_any(legal[i]);
    if (!m) return;
    if (!reply) reply = m;
  }
  if (!reply) return;
  line.pv[line.count++] = legal[0];
  make_move_any(legal[0]);
  make_sets_for_lines();  // make-move reads them
  line.pv[line.count++] = reply;
  make_move_any(reply);
}

// The plies from the root to the mate a score announces; 0 for a score that is no mate.
int mate_plies(int score) {
  const int s = i16(score);
  return s > MATE_BAND || s < -MATE_BAND ? MATE - (s < 0 ? -s : s) : 0;
}

// The line to show for root move `first`, a legal move of the current position, with score
// `score`, in line.pv: the moves the search collected for it (`collected`, when it starts with
// `first`), continued from the hash where they end, up to where the game would end by the
// fifty-move rule or a repetition, as the search scores those positions. A mate score bounds the
// line: it never runs past the mate, a line as long as the mate that does not end in it loses
// its last move, as does one that ends in a draw, and one that ends a ply or two short of the
// mate is completed where the mate is forced, so that no line contradicts its score.
void principal_line(Move first, const CollectedLine* collected, int score) {
  const int mate = mate_plies(score);
  const int limit = mate && mate < SHOWN_PLIES ? mate : SHOWN_PLIES;
  const bool follow = collected && collected->length > 0 && collected->moves[0] == first;
  line.count = 0;
  Move move = first;
  bool drawn = false;
  while (move) {
    line.pv[line.count++] = move;
    make_move_any(move);
    drawn = drawn_by_rule();
    if (line.count >= limit || drawn) break;
    move = follow && line.count < collected->length ? collected->moves[line.count] : Move::none();
    if (!move) move = hash_best_move(table_key(cur()));
    if (move && !playable_here(move)) move = Move::none();
  }
  if (mate && drawn && line.count > 1) {
    // The hash's moves led into a repetition or the fifty-move point, which the search scores
    // as a draw: the move that gets there is not on the mate's line.
    unmake_move_any(line.pv[--line.count]);
    drawn = false;
  }
  if (mate && !drawn && mate <= limit && !checkmated()) {
    // A line as long as its mate that does not end in it: its last move is not the mate.
    if (line.count == mate && line.count > 1) unmake_move_any(line.pv[--line.count]);
    if (line.count < mate && mate - line.count <= 2) complete_mate(mate - line.count);
  }
  for (int i = line.count; i-- > 0;) unmake_move_any(line.pv[i]);
  line.pv[line.count] = Move::none();
}

// The shortest mate the running search has proved for each root move, with the line shown for
// it. A later iteration may score the move's mate further away (its bounds come from the hash,
// filled at other depths, and a zero window only asks whether a move beats the best so far), but
// the shorter mate stays proved, so the exact lines show it rather than wander.
struct ProvedMate {
  Move move;
  int score;
  int count;
  Move pv[SHOWN_PLIES + 1];
};
struct ProvedMates {
  u64 search_start;
  u64 root_key;
  int count;
  ProvedMate mates[MULTIPV_CAPACITY];
};
ProvedMates proved;

bool is_mate(int score) { return score > MATE_BAND || score < -MATE_BAND; }

// Mate score `a` says less plies than `b` of the same side's mate (or `b` is none).
bool shorter_mate(int a, int b) {
  if (!is_mate(b) || (a > 0) != (b > 0)) return true;
  return a > 0 ? a > b : a < b;
}

// The score to show for root move `first` with the exact score `score`, line.pv holding its
// line: the score and line of the shortest mate proved for the move in this search, which this
// one is when it is a mate no longer than the recorded one.
int shortest_proved(Move first, int score) {
  if (proved.search_start != limits.search_start || proved.root_key != cur().key) {
    proved.search_start = limits.search_start;
    proved.root_key = cur().key;
    proved.count = 0;
  }
  ProvedMate* entry = nullptr;
  for (int i = 0; i < proved.count; i++)
    if (proved.mates[i].move == first) entry = &proved.mates[i];
  if (is_mate(score) && (!entry || shorter_mate(score, entry->score) || score == entry->score)) {
    if (!entry && proved.count < MULTIPV_CAPACITY) entry = &proved.mates[proved.count++];
    if (entry) {
      entry->move = first;
      entry->score = score;
      entry->count = line.count;
      for (int i = 0; i <= line.count; i++) entry->pv[i] = line.pv[i];
    }
    return score;
  }
  if (!entry) return score;
  line.count = entry->count;
  for (int i = 0; i <= entry->count; i++) line.pv[i] = entry->pv[i];
  return entry->score;
}

void pv_text(char* out, int size, const Move* moves) {
  int n = 0;
  out[0] = 0;
  for (int i = 0; i < SHOWN_PLIES && moves[i]; i++) {
    char text[8];
    move_to_text(moves[i], text);
    n += snprintf(out + n, size_t(size - n), i ? " %s" : "%s", text);
    if (n >= size - 8) break;
  }
}

i64 node_total() { return shared_node_count(); }

i64 nodes_per_second(i64 nodes, i64 elapsed) { return elapsed > 0 ? nodes * 1000 / elapsed : 0; }

i64 elapsed_ms() { return i64(platform::now_ms() - limits.search_start); }

// " tbhits N" once a table has been probed in this search, else nothing.
void tbhits_text(char* out, int size) {
  const i64 hits = tablebase_hits();
  if (hits)
    snprintf(out, size_t(size), " tbhits %lld", (long long)hits);
  else
    out[0] = 0;
}

// The material the odds of this search's lines are taken at: the root's, noted by every line
// the search writes, since the final line may come after the interface has set up another
// position.
struct RootMaterial {
  u64 search_start;
  int material;
};
RootMaterial root_material{~u64(0), 0};

void note_root_material() {
  if (!options.show_wdl) return;
  root_material.search_start = limits.search_start;
  root_material.material = board_material();
}

int root_material_now() {
  return root_material.search_start == limits.search_start ? root_material.material
                                                           : board_material();
}

// " wdl W D L" for the shown score `shown` when UCI_ShowWDL is on, else nothing. A root that
// the tables call drawn shows their verdict as a score near 0, which is a certain draw.
void wdl_text(int score, char* out, int size) {
  out[0] = 0;
  if (!options.show_wdl) return;
  const int shown = i16(score);  // as score_text reads it
  const bool table_draw = tablebases.root_ranked && shown <= TABLEBASE_BAND &&
                          shown >= -TABLEBASE_BAND;
  const WdlOdds odds = table_draw ? WdlOdds{0, 1000, 0} : wdl_odds(shown, root_material_now());
  snprintf(out, size_t(size), " wdl %d %d %d", odds.win, odds.draw, odds.loss);
}

}  // namespace

void score_text(int score, char* out) {
  const int s = i16(score);  // every score fits 16 bits
  // Mated at ply n scores n - MATE: the mate is (n + 1) / 2 moves away.
  if (s > MATE_BAND)
    snprintf(out, 16, "mate %d", (MATE + 1 - s) / 2);
  else if (s < -MATE_BAND)
    snprintf(out, 16, "mate %d", -((s + MATE + 1) / 2));
  else
    snprintf(out, 16, "cp %d", s);
}

void write_iteration_start(int depth) {
  if (io.output_enabled) platform::say("info depth %d\n", depth);
}

void write_info(int depth, int alpha, int beta, int score) {
  if (!io.output_enabled) return;
  note_root_material();
  const int sel = selective_depth();
  Move m = root_result.best_move;
  if (!m) m = root_result.root_list[0].move;
  if (!m) return;
  // A root in the tablebases shows their verdict, which is no bound of the window.
  int shown = shown_root_score(score);
  const char* bound = shown != score   ? ""
                      : score >= beta  ? " lowerbound"
                      : score <= alpha ? " upperbound"
                                       : "";
  principal_line(m, &root_lines.best, shown);
  if (!*bound) shown = shortest_proved(m, shown);
  char pv[SHOWN_PLIES * 6 + 8], text[16], full[24] = "", hits[32], wdl[32];
  pv_text(pv, sizeof pv, line.pv);
  score_text(shown, text);
  wdl_text(shown, wdl, sizeof wdl);
  if (!*bound) snprintf(full, sizeof full, " hashfull %d", hash_permille_used());
  tbhits_text(hits, sizeof hits);
  const i64 nodes = node_total(), elapsed = elapsed_ms();
  platform::say("info depth %d seldepth %d score %s%s%s nodes %lld nps %lld%s%s time %lld pv %s\n",
                depth, sel, text, bound, wdl, (long long)nodes,
                (long long)nodes_per_second(nodes, elapsed), full, hits, (long long)elapsed, pv);
}

namespace {

// MultiPV line `i`: its index, the depth it was searched to, its score and its line.
void write_multipv_line(int i) {
  const u32 w = root_result.multipv_list[i];
  const CollectedLine& collected = root_lines.multipv[i];
  int score = shown_root_score(word_score(w));
  if (!playable_here(word_move(w))) return;
  principal_line(Move(word_move(w)), &collected, score);
  score = shortest_proved(word_move(w), score);
  char pv[SHOWN_PLIES * 6 + 8], text[16], hits[32], wdl[32];
  pv_text(pv, sizeof pv, line.pv);
  score_text(score, text);
  wdl_text(score, wdl, sizeof wdl);
  tbhits_text(hits, sizeof hits);
  const i64 nodes = node_total(), elapsed = elapsed_ms();
  platform::say(
      "info multipv %d depth %d score %s%s nodes %lld nps %lld hashfull %d%s time %lld pv %s\n",
      i + 1, collected.depth, text, wdl, (long long)nodes, (long long)nodes_per_second(nodes, elapsed),
      hash_permille_used(), hits, (long long)elapsed, pv);
}

// The lines searched so far, best first; a move the search has not scored yet has no line.
void write_multipv_lines() {
  for (int i = 0; i < search_settings.multi_pv && i < MULTIPV_CAPACITY; i++) {
    if (!root_result.multipv_list[i] || !root_lines.multipv[i].depth) break;
    write_multipv_line(i);
  }
}

}  // namespace

void write_multipv() {
  if (!io.output_enabled) return;
  note_root_material();
  write_multipv_lines();
}

namespace {

// A MultiPV search has scored its best line, the move about to be played.
bool multi_pv_shown() {
  return search_settings.multi_pv > 1 && root_lines.multipv[0].depth &&
         word_move(root_result.multipv_list[0]) == root_result.best_move;
}

}  // namespace

void write_result() {
  const i64 spent = i64(platform::now_ms() - limits.search_start);
  i64 settled = i64(limits.time_bank) + limits.bank_increment - spent;
  if (settled > MAX_CLOCK_MS) settled = MAX_CLOCK_MS;  // an account that only grows stays an int
  limits.time_bank = settled > limits.bank_increment ? int(settled) : limits.bank_increment;
  if (!io.output_enabled) return;
  // The final line is what an interface keeps as the summary of the move: it names the move
  // about to be played, with the score and depth it was chosen at.
  char pv[SHOWN_PLIES * 6 + 8] = "";
  line.pv[0] = line.pv[1] = Move::none();
  bool playable_best = false;
  int shown = shown_root_score(root_result.best_score);
  if (root_result.best_move) {
    pos.cur = pos.ply;
    // A repeated "stop" may come after the interface has set up another position.
    playable_best = playable_here(root_result.best_move);
    if (playable_best) {
      principal_line(Move(root_result.best_move),
                     multi_pv_shown() ? &root_lines.multipv[0] : &root_lines.best, shown);
      if (!root_result.best_lower) shown = shortest_proved(root_result.best_move, shown);
    } else {
      line.pv[0] = Move(root_result.best_move);
    }
    strcpy(pv, " pv ");
    pv_text(pv + 4, sizeof pv - 4, line.pv);
  }
  const i64 nodes = node_total();
  char text[16], hits[32], wdl[32];
  score_text(shown, text);
  wdl_text(shown, wdl, sizeof wdl);
  tbhits_text(hits, sizeof hits);
  if (playable_best && multi_pv_shown()) {
    // The MultiPV lines as they stand are the summary; the best one names the ponder move.
    const PvState best = line;
    write_multipv_lines();
    line = best;
  } else {
    platform::say("info depth %d seldepth %d score %s%s%s nodes %lld nps %lld%s time %lld%s\n",
                  root_result.best_depth, root_result.best_seldepth, text,
                  root_result.best_lower ? " lowerbound" : "", wdl, (long long)nodes,
                  (long long)nodes_per_second(nodes, spent), hits, (long long)spent, pv);
  }
  if (!root_result.best_move) {
    // An interface waits for one bestmove after every go, even without a legal move.
    if (io.go_since_reset) platform::say("bestmove 0000\n");
    return;
  }
  char best[8], reply[8];
  move_to_text(root_result.best_move, best);
  if (line.pv[1]) {
    move_to_text(line.pv[1], reply);
    platform::say("bestmove %s ponder %s\n", best, reply);
  } else {
    platform::say("bestmove %s\n", best);
  }
}
