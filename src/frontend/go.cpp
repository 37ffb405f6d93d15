#include "frontend/go.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/attack_sets.hpp"
#include "board/legality.hpp"
#include "board/notation.hpp"
#include "board/position.hpp"
#include "frontend/options.hpp"
#include "frontend/output.hpp"
#include "frontend/uci.hpp"
#include "parallel/shared.hpp"
#include "parallel/split.hpp"
#include "platform/clock.hpp"
#include "platform/input.hpp"
#include "platform/output.hpp"
#include "search/control.hpp"
#include "search/search.hpp"
#include "search/strength_limit.hpp"
#include "search/time_rules.hpp"

namespace {

// Copies the next blank-separated word of `p` into `word`; returns the position after it.
const char* next_word(const char* p, char* word, int size) {
  while (is_blank(*p)) p++;
  int n = 0;
  while (*p && !is_blank(*p)) {
    if (n < size - 1) word[n++] = *p;
    p++;
  }
  word[n] = 0;
  return p;
}

bool names_a_legal_move(const Move* list, int count) {
  compute_attack_sets();
  Move legal[256];
  const int n = generate_legal_moves(legal);
  for (int i = 0; i < count; i++)
    for (int k = 0; k < n; k++)
      if (list[i] == legal[k]) return true;
  return false;
}

// The "info currmove" line of the root move being searched, written by the input poll at most
// once a second after the first five seconds of a search.
struct CurrmoveReport {
  char text[64];   // empty once written
  u64 last_print;  // ms
};
CurrmoveReport currmove;

void poll(int hard_only, bool at_root) {
  if (session.stop_requested) stop_search();
  while (!io.ignore_input && platform::line_waiting()) {
    read_command();
    if (session.stop_requested) stop_search();
  }
  const u64 now = platform::now_ms();
  if (io.output_enabled && now - limits.search_start > 5000 && now - currmove.last_print > 1000) {
    currmove.last_print = now;
    if (currmove.text[0]) {
      platform::say("%s", currmove.text);
      currmove.text[0] = 0;
    }
  }
  check_search_limits(hard_only, at_root);
}

}  // namespace

void poll_input(int hard_only) { poll(hard_only, false); }
void poll_input_at_root() { poll(0, true); }

void note_root_move(Move move, int number) {
  if (!io.output_enabled) return;
  char text[8];
  move_to_text(move, text);
  snprintf(currmove.text, sizeof currmove.text, "info currmove %s currmovenumber %d\n", text,
           number);
}

void ponder_hit() {
  const int was_stopped = session.stop_requested;
  limits.time_unlimited = 0;
  limits.until_stop = 0;
  session.stop_requested = was_stopped || ponder_hit_ends_search();
}

void clear_search_limits() {
  limits.time_unlimited = 1;
  limits.fixed_movetime = 0;
  limits.search_moves_active = 0;
  limits.search_moves_count = 0;
  limits.soft_limit = limits.hard_limit = 0;
  session.stop_requested = 0;
  limits.depth_limit = NO_DEPTH_LIMIT;
  limits.node_limit = 0;
  limits.mate_limit_score = 0;
  limits.until_stop = 0;
  limits.strength_elo = 0;
}

void parse_go(const char* line) {
  clear_search_limits();
  i64 mate = -1;  // moves; -1: no mate limit
  i64 wtime = 0, btime = 0, winc = 0, binc = 0, movestogo = 0, movetime = 0;
  int ponder = 0, infinite = 0;

  char word[64];
  const char* p = next_word(line, word, sizeof word);  // "go"
  p = next_word(p, word, sizeof word);
  while (word[0]) {
    i64* number = nullptr;
    if (!strcmp(word, "wtime"))
      number = &wtime;
    else if (!strcmp(word, "btime"))
      number = &btime;
    else if (!strcmp(word, "winc"))
      number = &winc;
    else if (!strcmp(word, "binc"))
      number = &binc;
    else if (!strcmp(word, "movestogo"))
      number = &movestogo;
    else if (!strcmp(word, "movetime"))
      number = &movetime, limits.fixed_movetime = 1;
    if (number) {
      p = next_word(p, word, sizeof word);
      *number = strtoll(word, nullptr, 10);  // saturates instead of wrapping
      limits.time_unlimited = 0;
    } else if (!strcmp(word, "depth")) {
      p = next_word(p, word, sizeof word);
      const i64 n = std::clamp<i64>(strtoll(word, nullptr, 10), 0, MAX_GO_DEPTH);
      limits.depth_limit = int(2 * n + 2);
      limits.time_unlimited = 1;
    } else if (!strcmp(word, "nodes")) {
      p = next_word(p, word, sizeof word);
      const i64 n = strtoll(word, nullptr, 10);
      limits.node_limit = n > 0 ? n : 1;
    } else if (!strcmp(word, "mate")) {
      p = next_word(p, word, sizeof word);
      mate = std::clamp<i64>(strtoll(word, nullptr, 10), 0,
                             63);  // 63 moves: every mate the plies hold
    } else if (!strcmp(word, "infinite")) {
      infinite = 1;
    } else if (!strcmp(word, "ponder")) {
      ponder = 1;
    } else if (!strcmp(word, "searchmoves")) {
      if (!limits.search_moves_active) limits.search_moves_count = 0;
      limits.search_moves_active = 1;
      for (;;) {
        p = next_word(p, word, sizeof word);
        if (!(word[0] >= 'a' && word[0] <= 'h' && word[1] >= '1' && word[1] <= '8')) break;
        const Move m = text_to_move(word);
        if (m && limits.search_moves_count < 256)
          limits.search_moves[limits.search_moves_count++] = m;
      }
      continue;  // the word that ended the list is read as the next keyword
    }
    p = next_word(p, word, sizeof word);
  }
  const bool timed = !limits.time_unlimited;
  // Only "stop" (or "ponderhit") ends these, whatever clock the line also gives.
  if (ponder || infinite) limits.time_unlimited = 1;
  const bool no_limit = limits.time_unlimited && limits.depth_limit >= NO_DEPTH_LIMIT &&
                        !limits.node_limit && mate < 0;
  limits.until_stop = ponder || infinite || no_limit;
  if (limits.search_moves_active &&
      !names_a_legal_move(limits.search_moves, limits.search_moves_count)) {
    platform::say("info string no legal move in searchmoves: searching every move\n");
    limits.search_moves_active = 0;
    limits.search_moves_count = 0;
  }
  // A limited strength is a node budget on top of the line's own limits; a search that only
  // "stop" ends still waits for it.
  if (options.limit_strength) {
    limits.strength_elo = options.strength_elo;
    const i64 budget = strength_node_budget(options.strength_elo);
    if (!limits.node_limit || limits.node_limit > budget) limits.node_limit = budget;
  }
  if (mate >= 0) {
    limits.mate_limit_score = int(MATE - 2 * mate);  // mate in at most `mate` moves
    // Alone on the line, the mate limit gets a depth by which the search gives up.
    if (!timed && !infinite && limits.depth_limit >= NO_DEPTH_LIMIT && !limits.node_limit)
      limits.depth_limit = 2 * mate_depth_limit(int(mate)) + 2;
  }

  // Correspondence and "unlimited" settings send clocks of days or more: the arithmetic is done
  // in 64 bits and its results are held to bounds that keep the time check's int sums sound.
  i64 my_time = std::clamp<i64>(cur().turn == White ? wtime : btime, -MAX_CLOCK_MS, MAX_CLOCK_MS);
  i64 my_inc = std::clamp<i64>(cur().turn == White ? winc : binc, -MAX_CLOCK_MS, MAX_CLOCK_MS);
  if (limits.time_bank == UNSET_TIME_BANK) {
    limits.time_bank = int(my_time / 10);
    limits.bank_increment = int(my_inc / 10);
  }
  if (options.cpu_time_option) my_time = limits.time_bank, my_inc = limits.bank_increment;
  // Move Overhead: what each move loses outside the engine (the interface, a network) comes off
  // the clock, and off every increment the plan counts on, so both limits leave it free.
  const i64 overhead = options.move_overhead_ms;
  my_time -= overhead;
  my_inc -= overhead;
  if (movestogo) movestogo = movestogo - 1 > 1 ? movestogo - 1 : 1;
  i64 available = my_time - (my_time / 2 < 1000 ? my_time / 2 : 1000);
  if (available < 0) available = 0;
  i64 hard = available / 3;
  i64 n = movestogo ? movestogo : 29;
  if (n > 29) n = 29;
  i64 soft = (available + my_inc * n) / n;
  if (soft > available) soft = available;
  soft = soft * 120 / 100;
  if (soft > available) soft = available;
  if (options.ponder_option) soft = soft * 120 / 100;
  if (limits.fixed_movetime) {
    // The move must reach the interface within movetime: the search has that less the overhead.
    const i64 budget = std::clamp<i64>(movetime, -MAX_CLOCK_MS, MAX_CLOCK_MS) - overhead;
    hard = budget;
    soft = budget * 100;
  }
  limits.hard_limit = int(std::clamp<i64>(hard, -MAX_CLOCK_MS, MAX_CLOCK_MS));
  limits.soft_limit = int(std::clamp<i64>(soft, -MAX_SOFT_LIMIT_MS, MAX_SOFT_LIMIT_MS));
}

void go_command(const char* line) {
  parse_go(line);

  const u64 t = platform::now_ms();
  session.searching = 1;
  limits.search_start = currmove.last_print = t;
  currmove.text[0] = 0;
  io.go_since_reset = 1;
  // The helpers wait for work spinning while the first process is active; a limited search,
  // which gives them none, leaves them asleep.
  set_own_active(limits.strength_elo ? 0 : 1);
  iterate();
}
