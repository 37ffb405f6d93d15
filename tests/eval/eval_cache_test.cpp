#include "eval/eval_cache.hpp"

#include <gtest/gtest.h>

#include <random>

#include "board/makemove.hpp"
#include "board/position.hpp"
#include "eval/evaluate.hpp"
#include "platform/process.hpp"
#include "support/engine_setup.hpp"
#include "support/simple_movegen.hpp"

namespace {

class EvalCache_ : public ::testing::Test {
 protected:
  void SetUp() override { init_engine_for_tests(); }
};

// What the evaluation leaves in the record, with the positional sum beside it.
struct Outputs {
  Bitboard attacks[2], pawn_attacks[2], blockers[2], passers, threats;
  int static_eval, positional_sum;
  bool operator==(const Outputs&) const = default;
};

Outputs outputs() {
  const PlyState& st = cur();
  return {{st.attacks[0], st.attacks[1]},
          {st.pawn_attacks[0], st.pawn_attacks[1]},
          {st.blockers[0], st.blockers[1]},
          st.passers,
          st.threats,
          st.static_eval,
          last_positional_sum};
}

// Stale values in every output field, so that a call that forgets one shows it.
void scramble() {
  PlyState& st = cur();
  st.eval_key = 0;
  st.attacks[0] = st.attacks[1] = st.pawn_attacks[0] = st.pawn_attacks[1] = ~Bitboard(0);
  st.blockers[0] = st.blockers[1] = st.passers = st.threats = ~Bitboard(0);
  st.static_eval = 12345;
  last_positional_sum = 0x7FFF7FFF;
}

Outputs computed() {
  scramble();
  if (proc.has_popcnt)
    evaluate_popcnt();
  else
    evaluate_portable();
  return outputs();
}

// Random lines from a few starts: every position is evaluated once to fill its entry, then
// again from a scrambled record, which must be a hit that leaves what a computation leaves.
TEST_F(EvalCache_, HitLeavesTheRecordAsAComputation) {
  const char* starts[] = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
      "r3k2r/pp1b1ppp/2n1pn2/q1pp4/3P4/2P1PN2/PP1NBPPP/R2QK2R w KQkq - 0 1",
      "8/6k1/7p/5p2/8/6P1/5PK1/2r1R3 b - - 0 1",
      "8/8/2k5/p7/P7/1K6/8/8 w - - 0 1",
  };
  std::mt19937 rng(20261224);
  int hits = 0;
  for (int game = 0; game < 100; game++) {
    ASSERT_TRUE(set_position(starts[game % 4]));
    for (int ply = 0; ply < 80 && ply_index() < MAX_PLY - 2; ply++) {
      Move moves[256];
      const int n = simple_legal_moves(moves);
      if (n == 0) break;
      play_move(moves[rng() % n]);
      if (cur().reversible_plies > 50) continue;
      scramble();
      evaluate();
      ASSERT_EQ(eval_cache_slot(cur().key).key, cur().key);
      scramble();
      evaluate();
      const Outputs from_cache = outputs();
      ASSERT_EQ(from_cache, computed()) << "ply " << ply;
      hits++;
    }
  }
  EXPECT_GT(hits, 3000);
}

// The fifty-move damping makes the value depend on the reversible plies as well: such values
// are neither stored nor taken, in either order.
TEST_F(EvalCache_, DampedValuesStayOutOfTheCache) {
  ASSERT_TRUE(set_position("3rk3/8/8/8/8/8/8/Q3K3 w - - 0 1"));
  int values[2] = {};
  for (int plies : {60, 10, 80, 10, 60}) {
    cur().reversible_plies = u8(plies);
    scramble();
    evaluate();
    const int value = cur().static_eval;
    EXPECT_EQ(value, computed().static_eval) << plies;
    values[plies > 50] = value;
  }
  EXPECT_GT(values[0], values[1]);
}

}  // namespace
