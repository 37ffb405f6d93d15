#include "frontend/perft.hpp"

#include <gtest/gtest.h>

#include "board/castling.hpp"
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
  template <size_t N>
  static void expect_counts(const PerftCase (&cases)[N]) {
    for (const PerftCase& c : cases) {
      ASSERT_TRUE(set_position(c.fen)) << c.fen;
      EXPECT_EQ(perft(c.depth, fill_attack_sets), c.nodes) << c.fen;
    }
  }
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
      // En-passant squares no double step can have left, which the set-up drops: the side to
      // move was in check before it (the counts are those without the square), or d7 is
      // occupied.
      {"4k3/8/3K1q2/4pP2/8/8/8/8 w - e6 0 1", 3, 291},
      {"8/8/8/8/4Pp2/3k1Q2/8/4K3 b - e3 0 1", 3, 291},
      {"rnbqkb1r/pppnpppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 1", 3, 19381},
  };
  expect_counts(cases);
}

// Chess960 counts, computed once with Stockfish 15.1 (UCI_Chess960 on, "go perft 4"). Where a
// position can be written both ways it appears in Shredder-FEN and in X-FEN.
TEST_F(Perft_, Chess960Counts) {
  const PerftCase cases[] = {
      // Start positions: king on g with the rooks on f and h; king on b between a and c.
      {"bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1", 4, 201143},
      {"bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w KQkq - 0 1", 4, 201143},
      {"rkrbbnnq/pppppppp/8/8/8/8/PPPPPPPP/RKRBBNNQ w CAca - 0 1", 4, 195650},
      // Castling at once, both sides: the king lands on its rook (e1-g1 with the rook on g1) ...
      {"1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/1R2K1R1 w GBgb - 0 1", 4, 366277},
      // ... king and rooks adjacent ...
      {"rkr5/pppppppp/8/8/8/8/PPPPPPPP/RKR5 w CAca - 0 1", 4, 237384},
      {"rk5r/pppppppp/8/8/8/8/PPPPPPPP/RK5R w KQkq - 0 1", 4, 317199},
      // ... the king stays on g1 (rook h1-f1), or swaps places with the rook on g1 ...
      {"r5kr/pppppppp/8/8/8/8/PPPPPPPP/R5KR b KQkq - 0 1", 4, 318326},
      {"r4kr1/pppppppp/8/8/8/8/PPPPPPPP/R4KR1 w GAga - 0 1", 4, 319462},
      // ... the queen-side rook stands between the king and c1 ...
      {"4r1kr/pppppppp/8/8/8/8/PPPPPPPP/4R1KR w HEhe - 0 1", 4, 312716},
      {"2r1kr2/8/8/8/8/8/8/2R1KR2 w KQkq - 0 1", 4, 184478},
      // ... two rooks on the king's side: the inner one castles (F), or the outer one (K / G).
      {"1r1k1rr1/ppppppp1/8/8/8/8/PPPPPPP1/1R1K1RR1 w FBfb - 0 1", 4, 194647},
      {"1r1k1rr1/ppppppp1/8/8/8/8/PPPPPPP1/1R1K1RR1 w FQfq - 0 1", 4, 194647},
      {"1r1k1rr1/ppppppp1/8/8/8/8/PPPPPPP1/1R1K1RR1 w KQkq - 0 1", 4, 193767},
      {"1r1k1rr1/ppppppp1/8/8/8/8/PPPPPPP1/1R1K1RR1 w GBgb - 0 1", 4, 193767},
      // Castling to c1 is illegal only because the rook on b1 shields the queen on a1.
      {"4k3/8/8/8/8/8/8/qR1K3R w HB - 0 1", 4, 137070},
      {"4k3/8/8/8/8/8/8/qR1K3R w KQ - 0 1", 4, 137070},
      {"Qr1k3r/8/8/8/8/8/8/4K3 b hb - 0 1", 4, 137070},
      {"rk5r/1p6/8/8/8/8/8/qR3KR1 w GBha - 0 1", 4, 410491},
      // Middlegames with castling chances and sliders near the king's path.
      {"r2k3r/p3p1pp/8/4qn2/8/8/PPP1PP2/R2K3R w HAha - 0 1", 4, 908321},
      {"2rk1r2/1p1pppp1/8/r7/8/8/PPP1PPPP/2RK1R2 w FCfc - 0 1", 4, 674008},
      {"q3r1kr/p2pp1pp/8/8/8/8/PP1P1PP1/4R1KR b HEhe - 0 1", 4, 640906},
      {"1b2rkr1/ppp2pp1/8/8/8/6Q1/P1P1PP1P/4RKR1 b GEge - 0 1", 4, 594647},
  };
  castling.chess960_text = true;  // the X-FEN rows read KQkq as Chess960 does
  expect_counts(cases);
  castling.chess960_text = false;
  ASSERT_TRUE(set_position(START_FEN));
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
