// Stand-ins for the search-facing commands until the search lands; this file goes then.
#include <cstdio>

#include "board/notation.hpp"
#include "frontend/diagnostics.hpp"
#include "frontend/epd.hpp"
#include "frontend/go.hpp"
#include "frontend/output.hpp"
#include "platform/output.hpp"
#include "search/control.hpp"

void go_command(const char*) {}

int time_check(int, int) { return 1; }

void ponder_hit() {
  sc.time_unlimited = 0;
  sc.stop_requested = 1;
}

void write_info(int, int, int, int) {}

void write_multipv(int, int) {}

void write_result() {
  if (!sc.output_enabled) return;
  // The search's shared node count does not exist yet; nothing has been searched.
  platform::say("info nodes 0 score cp %d\n", sc.root_best_score);
  if (!sc.root_best_move) return;
  char text[8];
  move_to_text(sc.root_best_move, text);
  platform::say("bestmove %s\n", text);
}

void score_text(int score, char* out) {
  // A mate distance always fits; the bound only keeps the text inside its 16 bytes.
  auto bounded = [](int v) { return v > 99999 ? 99999 : v < -99999 ? -99999 : v; };
  if (score > 30000)
    snprintf(out, 16, "mate %d", bounded((32761 - score) / 2));
  else if (score < -30000)
    snprintf(out, 16, "mate %d", bounded(-((score + 32761) / 2)));
  else
    snprintf(out, 16, "cp %d", score);
}

void batch_analysis(int, FILE* file) { fclose(file); }

void eval_command() {}

void perft_command(const char*) {}

void bench_command(const char*) { platform::say("Nodes searched  : 0\n"); }
