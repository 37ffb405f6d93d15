// "bench [depth]": a fixed-depth search of built-in positions, one process, cleared tables. The
// node count is a signature of the search: it changes only when what the search computes does.
#include <cstdlib>

#include "board/position.hpp"
#include "frontend/diagnostics.hpp"
#include "frontend/game.hpp"
#include "parallel/hash.hpp"
#include "parallel/shared.hpp"
#include "platform/clock.hpp"
#include "platform/output.hpp"
#include "platform/process.hpp"
#include "search/control.hpp"
#include "search/search.hpp"

namespace {

// Runs a list of FEN positions one after another through the normal search entry point, iterate(),
// and sums their node counts into one total. Each position starts from a full reset with cleared
// hash tables, so no result carries over to the next. The global search and I/O settings the run
// needs are changed first and put back afterwards, and the current game is replaced along the way.
// Adding, removing or editing a position changes the total.
const char* const BenchPositions[] = {
    // Openings and early middlegames.
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "rnbqkb1r/pp1p1ppp/4pn2/2p5/2PP4/5N2/PP2PPPP/RNBQKB1R w KQkq - 0 4",
    "r1bqkbnr/pppp1ppp/2n5/1B2p3/4P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 3 3",
    "rnbqkb1r/ppp1pppp/5n2/3p4/3P4/2N5/PPP1PPPP/R1BQKBNR w KQkq - 2 3",
    "r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/3P1N2/PPP2PPP/RNBQK2R w KQkq - 1 5",
    "rnbqk2r/ppp1ppbp/3p1np1/8/2PPP3/2N5/PP3PPP/R1BQKBNR w KQkq - 0 5",
    // Middlegames.
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1B1PPP/R2QKB1R w KQ - 4 8",
    "2r2rk1/pp1bqppp/2n1pn2/3p4/3P4/2PBPN2/P1Q2PPP/R1B2RK1 w - - 5 13",
    "r2q1rk1/1b1nbppp/pp1ppn2/8/2PNP3/2N1BP2/PP1QB1PP/R4RK1 w - - 0 12",
    "r1b2rk1/2q1bppp/p2p1n2/np2p3/3PP3/5N1P/PPBN1PP1/R1BQR1K1 w - - 1 14",
    "3r1rk1/p1q2ppp/1pn1pn2/2b5/2P5/P1N1PN2/1PQ1BPPP/3R1RK1 b - - 2 16",
    "r1r3k1/1ppq1ppp/p1np1n2/4p3/2P1P1b1/2NP1N2/PP2BPPP/R2Q1RK1 w - - 0 11",
    "1rb2rk1/p4ppp/1p1qp1n1/3n2N1/2pP4/2P3P1/PPQ2PBP/R1B1R1K1 w - - 4 17",
    "r2qr1k1/pb3ppp/1pnppn2/2p5/2PP4/P1PBPN2/5PPP/R1BQ1RK1 w - - 1 12",
    // Sharp positions, checks and attacks.
    "r1bqkb1r/pppp1Qpp/2n2n2/4p3/2B1P3/8/PPPP1PPP/RNB1K1NR b KQkq - 0 4",
    "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3",
    "r1b1kb1r/pppp1ppp/5q2/4n3/3KP3/2N3PN/PPP4P/R1BQ1B1R b kq - 0 1",
    "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1",
    "r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 0",
    "2kr3r/pp1q1ppp/2n1b3/3pP3/3P4/P1NQ1N2/1P3PPP/R4RK1 b - - 0 15",
    "r3r1k1/pp3pbp/1qp3p1/2B5/2BP2b1/Q1n2N2/P4PPP/3R1K1R b - - 0 18",
    // Promotions and passed pawns.
    "8/P7/8/8/8/8/6k1/4K3 w - - 0 1",
    "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "8/1P4k1/8/8/8/8/6K1/1r6 w - - 0 1",
    "8/8/1p6/pP6/P7/8/5k2/3K4 w - - 0 1",
    // Endgames.
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "8/8/8/4k3/8/8/4P3/4K3 w - - 0 1",
    "8/8/4k3/8/2p5/8/1P6/1K6 w - - 0 1",
    "8/5k2/8/3K4/8/8/8/3R4 w - - 0 1",
    "8/8/3k4/8/3PK3/8/8/8 w - - 0 1",
    "6k1/5p2/6p1/8/7p/8/6PP/6K1 b - - 0 1",
    "8/8/8/8/5k2/8/4PK2/8 w - - 0 1",
    "4r1k1/5ppp/8/8/8/8/5PPP/2R3K1 w - - 0 1",
    "8/6k1/6p1/8/5P2/4K3/8/8 w - - 0 1",
    "2b5/6k1/8/3B4/8/1K6/5P2/8 w - - 0 1",
    "8/8/8/3q4/8/2K5/8/k2Q4 w - - 0 1",
};

constexpr int DEFAULT_DEPTH = 11;

}  // namespace

void bench_command(const char* line) {
  int depth = DEFAULT_DEPTH;
  // Skips the five letters of "bench", so the caller must pass a line that starts with that word.
  const char* p = line + 5;
  while (*p == ' ') p++;
  // Without a leading digit the default stays: "bench" and "bench -3" both search to depth 11,
  // while "bench 0" is raised to 1 and "bench 99" lowered to 62.
  if (*p >= '0' && *p <= '9') depth = atoi(p);
  if (depth < 1) depth = 1;
  if (depth > 62) depth = 62;

  const int saved_multi_pv = search_settings.multi_pv;
  // Extra lines would add nodes, so the user's MultiPV value must not reach the count.
  search_settings.multi_pv = 1;
  // One process: split points would make the count depend on timing.
  const int saved_processes = proc.process_count;
  proc.process_count = 1;
  // While this is set, poll() reads no commands, so input arriving mid-run cannot alter a search.
  io.ignore_input = 1;
  u64 nodes = 0;
  const u64 start = platform::now_ms();
  for (const char* fen : BenchPositions) {
    reset_game(1);
    // Must follow reset_game(), which turns output back on; the limits below must follow it too,
    // since it clears them.
    io.output_enabled = 0;
    set_position(fen);
    advance_date();
    limits.time_unlimited = 1;
    limits.fixed_movetime = 0;
    // The same scale as "go depth" in parse_go(): depth 11 becomes 24, and the maximum of 62
    // becomes 126.
    limits.depth_limit = 2 * depth + 2;
    session.stop_requested = 0;
    limits.search_moves_active = 0;
    limits.search_start = platform::now_ms();
    // Process 0 stays inactive, so idle children keep sleeping instead of waiting for work.
    session.searching = 1;
    iterate();
    nodes += u64(shared_node_count());
  }
  // Taken before the final reset, but it includes the reset and table clearing ahead of each
  // position.
  const u64 elapsed = platform::now_ms() - start;
  io.ignore_input = 0;
  search_settings.multi_pv = saved_multi_pv;
  proc.process_count = saved_processes;
  // Leaves the starting position on the board and output enabled; the position held before the
  // command is not restored.
  reset_game(1);
  platform::say("Total time (ms) : %llu\n", (unsigned long long)elapsed);
  platform::say("Nodes searched  : %llu\n", (unsigned long long)nodes);
  // A run under one millisecond prints 0 instead of dividing by zero; 5,000,000 nodes in 2,000 ms
  // print 2,500,000.
  platform::say("Nodes/second    : %llu\n",
                (unsigned long long)(elapsed ? nodes * 1000 / elapsed : 0));
}
