#include "frontend/epd.hpp"

#include <csetjmp>
#include <cstring>

#include "board/position.hpp"
#include "eval/evaluate.hpp"
#include "frontend/uci.hpp"
#include "parallel/hash.hpp"
#include "parallel/shared.hpp"
#include "parallel/split.hpp"
#include "platform/clock.hpp"
#include "platform/output.hpp"
#include "search/control.hpp"
#include "search/search.hpp"

void batch_analysis(int n, FILE* file) {
  // The searches of the batch write no lines of their own; a go after it, or one read during it
  // (which ends the batch and runs once it returns), writes as always.
  const int output_enabled = io.output_enabled;
  limits.time_unlimited = 1;
  io.output_enabled = 0;
  // Only the time per position ends these searches, and they search every move, whatever the
  // last go asked for.
  limits.node_limit = 0;
  limits.mate_limit_score = 0;
  limits.search_moves_active = 0;
  limits.strength_elo = 0;
  volatile u64 total_nodes = 0, total_time = 1;
  volatile int total_depth = 0, counter = 0, lines_read = 0;
  while (counter < 4000 && !command_waiting()) {
    if (!fgets(input_line, INPUT_LINE_SIZE, file)) break;
    lines_read = lines_read + 1;
    input_line[strcspn(input_line, "\r\n")] = 0;
    // A line that does not hold a sound position is passed over without being counted.
    if (!set_position(input_line)) continue;
    advance_date();
    evaluate();
    build_root_list();
    limits.time_unlimited = 0;
    limits.hard_limit = n;
    limits.soft_limit = 100000000;
    limits.fixed_movetime = 1;
    limits.depth_limit = 127;
    session.stop_requested = 0;
    start_search_counts();
    counter = counter + 1;
    limits.search_start = platform::now_ms();
    save_root();
    if (setjmp(search_abort) == 0) {
      for (int d = 4; d <= 126; d += 2) {
        signals.iteration_depth = d;
        session.searching = 1;
        set_own_active(1);
        search_root(-MATE, MATE, d);
      }
      session.searching = 0;
      set_own_active(0);
      continue;
    }
    land_after_abort();
    const u64 nodes = u64(shared_node_count());
    total_nodes = total_nodes + nodes;
    total_time = total_time + (platform::now_ms() - limits.search_start);
    const int reached = signals.iteration_depth / 2;
    total_depth = total_depth + reached;
    platform::say("Position %d: %d [%lf, %d]\n", int(counter), reached,
                  double(total_depth) / counter, int(total_nodes * 1000 / total_time));
  }
  limits.time_unlimited = 1;
  io.output_enabled = output_enabled;
  fclose(file);
  if (!lines_read) platform::say("Empty file\n");
}
