// Move generation speed: perft (every leaf made and unmade) and the generators alone.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "board/attack_sets.hpp"
#include "board/movegen.hpp"
#include "board/position.hpp"
#include "board/pst.hpp"
#include "board/tables.hpp"
#include "frontend/init.hpp"
#include "frontend/perft.hpp"

namespace {

const char* const KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";

void init_once() {
  static bool done = false;
  if (done) return;
  done = true;
  initialise_tables_in_memory();
  clear_game_tables();
}

void BM_Perft(benchmark::State& state, const char* fen, int depth) {
  init_once();
  set_position(fen);
  u64 nodes = 0;
  for (auto _ : state) nodes += perft(depth, compute_attack_sets);
  state.counters["nps"] = benchmark::Counter(double(nodes), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_Perft, start_d4, START_FEN, 4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Perft, kiwipete_d3, KIWIPETE, 3)->Unit(benchmark::kMillisecond);

// A position with quiet checks for White by knight, rooks and queen.
const char* const CHECKS = "3k4/8/8/8/8/2N5/3P4/R2QK2R w KQ - 0 1";

// One generator call on a middlegame position (attack sets filled once).
void BM_Generator(benchmark::State& state, u32* (*gen)(u32*), const char* fen) {
  init_once();
  set_position(fen);
  compute_attack_sets();
  cur().capture_mask = pos.board.bb[Black];
  u32 list[256];
  u64 moves = 0;
  for (auto _ : state) {
    u32* end = gen(list);
    benchmark::DoNotOptimize(end);
    moves += u64(end - list);
  }
  state.counters["moves/s"] = benchmark::Counter(double(moves), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_Generator, captures, generate_captures<White>, KIWIPETE);
BENCHMARK_CAPTURE(BM_Generator, quiet, generate_quiet<White>, KIWIPETE);
BENCHMARK_CAPTURE(BM_Generator, checks, generate_checks<White>, CHECKS);

}  // namespace

BENCHMARK_MAIN();
