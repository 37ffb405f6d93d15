// Evaluation speed over a fixed set of varied positions, with the pawn hash warm and cold and
// from the evaluation cache, and the cost of the start-up tables the evaluation depends on.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "board/position.hpp"
#include "board/pst.hpp"
#include "board/tables.hpp"
#include "eval/bitbase.hpp"
#include "eval/eval_cache.hpp"
#include "eval/evaluate.hpp"
#include "eval/material.hpp"
#include "eval/pawns.hpp"
#include "frontend/init.hpp"
#include "platform/process.hpp"

namespace {

// The mix runs from full boards with castling rights to endings with bare kings and pawns, so the
// rate averages over heavy and light evaluations.
const char* const Positions[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
    "r3k2r/pp1b1ppp/2n1pn2/q1pp4/3P4/2P1PN2/PP1NBPPP/R2QK2R w KQkq - 0 1",
    "r2q1rk1/pb1nbppp/1p2pn2/2pp4/2PP4/1PN1PN2/PB2BPPP/R2Q1RK1 w - - 0 10",
    "2kr3r/ppp2ppp/2n1b3/2b1p3/4P3/2N1BN2/PPP2PPP/2KR1B1R b - - 0 1",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "8/5k2/8/3r4/8/4P3/3R4/4K3 w - - 0 1",
    "8/4k3/3b4/8/4P3/2B5/4K3/8 w - - 0 1",
    "8/8/4k3/8/4P3/4K3/8/8 w - - 0 1",
    "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1",
    "8/pp3k2/8/8/8/8/PP3K2/8 w - - 0 1",
    "3r2k1/p4ppp/1p6/2p5/2P5/1P3N2/P4PPP/3R2K1 b - - 0 1",
};
constexpr int N = sizeof Positions / sizeof Positions[0];

// Several benchmarks call this, and the library may enter each of them more than once, so the
// static flag makes every call after the first return at once.
void init_once() {
  static bool done = false;
  if (done) return;
  done = true;
  proc.has_popcnt = __builtin_cpu_supports("popcnt");
  proc.has_bmi = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
  initialise_tables_in_memory();
}

// Records 0..N-1 of the ply stack hold one position each, so switching is a pointer change.
PlyState records[N];
// A ply record does not hold the piece placement, so each position needs its board saved beside
// its record.
Board boards[N];
// Parses each FEN into the global position and snapshots the result, which keeps FEN parsing out
// of the timed loop.
void load_positions() {
  for (int i = 0; i < N; i++) {
    set_position(Positions[i]);
    records[i] = cur();
    boards[i] = pos.board;
  }
}

// The evaluation computed with the pawn entry found or computed, or taken from the evaluation
// cache.
enum class Source { warm_pawn_hash, cold_pawn_hash, eval_cache };

// Each timed iteration restores all N positions in turn, spoils the caches the chosen source must
// not use, and evaluates. The restoring and clearing are timed too, as a small constant cost.
void evaluate_all(benchmark::State& state, Source source) {
  init_once();
  load_positions();
  for (auto _ : state) {
    for (int i = 0; i < N; i++) {
      pos.board = boards[i];
      pos.ply[0] = records[i];
      pos.cur = pos.ply;
      cur().eval_key = 0;
      // A cached score would bypass the pawn hash that the other two runs measure, so they clear
      // the slot's key first. The cache run leaves it, so its first pass can fill the slots for
      // later passes.
      if (source != Source::eval_cache) eval_cache_slot(cur().key).key = 0;
      // The warm run skips this and finds the pawn entries left by its earlier passes.
      if (source == Source::cold_pawn_hash) pawn_hash[cur().pawn_key & PAWN_HASH_MASK].key = 0;
      evaluate();
      // Marks the score as used so the compiler cannot drop work whose result nobody reads.
      benchmark::DoNotOptimize(cur().static_eval);
    }
  }
  // One iteration evaluates all N = 12 positions, so 1000 iterations count as 12000 evaluations,
  // divided by the elapsed time.
  state.counters["evals/s"] =
      benchmark::Counter(double(state.iterations()) * N, benchmark::Counter::kIsRate);
}

void BM_EvaluateWarmPawnHash(benchmark::State& state) {
  evaluate_all(state, Source::warm_pawn_hash);
}
void BM_EvaluateColdPawnHash(benchmark::State& state) {
  evaluate_all(state, Source::cold_pawn_hash);
}
void BM_EvaluateFromCache(benchmark::State& state) { evaluate_all(state, Source::eval_cache); }
BENCHMARK(BM_EvaluateWarmPawnHash);
BENCHMARK(BM_EvaluateColdPawnHash);
BENCHMARK(BM_EvaluateFromCache);

void BM_StartupMagics(benchmark::State& state) {
  // Static, so that repeated entries into the benchmark reuse one allocation.
  static Bitboard* table = static_cast<Bitboard*>(calloc(ATTACK_TABLE_ENTRIES, sizeof(Bitboard)));
  for (auto _ : state) {
    init_geometry();
    init_attack_table(table, true);
  }
  state.SetLabel("geometry and slider attack table");
}
void BM_StartupMaterialTable(benchmark::State& state) {
  static u32* table = static_cast<u32*>(malloc(MATERIAL_TABLE_BYTES));
  for (auto _ : state) {
    // Refilled in every iteration so each build starts from the same contents; the fill is part of
    // the measured time.
    memset(table, 0xFF, MATERIAL_TABLE_BYTES);
    init_material_table(table, true);
  }
}
void BM_StartupBitbase(benchmark::State& state) {
  // Run before the loop so that the general table set-up is not counted in the bitbase time.
  init_once();
  for (auto _ : state) init_bitbase();
}
BENCHMARK(BM_StartupMagics)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupMaterialTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupBitbase)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
