#include "frontend/perft.hpp"

#include <gtest/gtest.h>

#include "board/position.hpp"
#include "support/attack_oracle.hpp"
#include "support/engine_setup.hpp"

namespace {

struct PerftCase {
  const char* fen;
  int depth;
  u64 nodes;
};

class Perft_ : public ::testing::Test {
 protected:
  void SetUp() override { init_engine_for_tests(); }
};

// Published counts. The larger ones run one ply short of their usual depth to keep the suite
// quick under the sanitizers; the start position and the rook endgame run at full depth.
TEST_F(Perft_, PublishedCounts) {
  const PerftCase cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 5, 4865609},
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", 3, 97862},
      {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", 5, 674624},
      {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 3, 9467},
      {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 3, 62379},
      {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", 3, 89890},
      // Mirrored colours of the castling-rich position: the black forms of every routine.
      {"r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1", 3, 9467},
      // En passant that blocks a check, and an en-passant square the set-up drops (d7 occupied).
      {"4k3/8/3K1q2/4pP2/8/8/8/8 w - e6 0 1", 1, 4},
      {"8/8/8/8/4Pp2/3k1Q2/8/4K3 b - e3 0 1", 3, 384},
      {"rnbqkb1r/pppnpppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 1", 3, 19381},
  };
  for (const PerftCase& c : cases) {
    ASSERT_TRUE(set_position(c.fen)) << c.fen;
    EXPECT_EQ(perft(c.depth, fill_attack_sets), c.nodes) << c.fen;
  }
}

}  // namespace

#include "eval/evaluate.hpp"
#include "support/attack_oracle.hpp"
#include "support/random_walk.hpp"

namespace {

// The evaluation writes the sets the generators read: they must agree with the oracle, and perft
// driven by the evaluation gives the same count.
TEST_F(Perft_, EvaluationSetsMatchTheOracle) {
  for_each_random_position(20, 60, 31, [] {
    AttackSets want = attack_sets_from_scratch();
    cur().eval_key = 0;
    evaluate();
    for (int c = 0; c < 2; c++) {
      ASSERT_EQ(cur().attacks[c], want.attacks[c]);
      ASSERT_EQ(cur().blockers[c], want.blockers[c]);
    }
  });
  ASSERT_TRUE(set_position("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -"));
  EXPECT_EQ(perft(3, evaluate), 97862u);
}

}  // namespace
