#include "eval/endgame.hpp"

#include <gtest/gtest.h>

#include "board/position.hpp"
#include "eval/evaluate.hpp"
#include "support/engine_setup.hpp"

namespace {

// The scale the rules leave for the side that is ahead in `fen`, starting from its table scale.
// `white_ahead` fixes the sign of the blended score handed to the rules.
int scale_after_rules(const char* fen, bool white_ahead) {
  init_engine_for_tests();
  EXPECT_TRUE(set_position(fen)) << fen;
  evaluate();
  MaterialEntry m = material_table[cur().material_index];
  int score = white_ahead ? 100 : -100;
  int scale = white_ahead ? white_scale(m) : black_scale(m);
  apply_endgame_rules(score, scale, m, cur());
  return scale;
}

TEST(EndgameRules, Endings) {
  struct Case {
    const char* fen;
    bool white_ahead;
    int scale;
  } cases[] = {
      // King and pawn: the bitbase keeps the table's 13 when won, 0 when not.
      {"4k3/8/4K3/4P3/8/8/8/8 w - - 0 1", true, 13},
      {"4k3/8/4K3/4P3/8/8/8/8 b - - 0 1", true, 13},
      {"8/4k3/4P3/4K3/8/8/8/8 w - - 0 1", true, 0},
      {"8/3k4/8/3K4/4P3/8/8/8 w - - 0 1", true, 0},
      {"8/3k4/8/3K4/4P3/8/8/8 b - - 0 1", true, 13},
      {"8/8/8/4p3/3k4/8/3K4/8 b - - 0 1", false, 0},  // the mirror of the line above, Black to move
      {"8/8/8/4p3/3k4/8/3K4/8 w - - 0 1", false, 13},
      // Bishop of the wrong colour with a rook pawn.
      {"7k/8/8/7P/8/8/8/3BK3 w - - 0 1", true, 0},    // light bishop (d1) cannot cover h8
      {"7k/8/8/7P/8/8/8/2B1K3 w - - 0 1", true, 13},  // dark bishop (c1) does
      // Opposite-coloured bishops with the pawn on the fifth rank.
      {"4kb2/8/8/4P3/8/8/8/3BK3 w - - 0 1", true, 0},
      // Rook and pawn on the third rank, the defending king in front of it.
      {"4k3/8/8/8/8/4P3/r7/4K2R w - - 0 1", true, 0},
      {"n3k3/8/8/8/8/4P3/r7/4K2R w - - 0 1", true, 4},
      // Rook and pawn, the defending king in front of the pawn on the b-, c-, g- or h-file and
      // its rook on the eighth rank across the centre files: scale d = 0.
      {"r7/7k/8/7P/8/8/6K1/1R6 w - - 0 1", true, 0},
      {"r7/6k1/8/6P1/8/8/6K1/1R6 w - - 0 1", true, 0},
      {"r7/5k2/8/5P2/8/8/6K1/1R6 w - - 0 1", true, 11},  // not on the f-file
      {"6r1/6k1/8/8/1p6/8/1K6/7R b - - 0 1", false, 0},  // Black ahead, with a b-pawn
      // Rook and two pawns: doubled pawns with the defending king in front scale 8, but when
      // Black has pawns the test of blocked pawns takes over (a passer: no fortress).
      {"r7/4k3/8/4P3/4P3/8/8/4K2R w - - 0 1", true, 8},
      {"r7/4k3/8/4P3/4P3/p7/8/4K2R w - - 0 1", true, 11},
      {"r7/4k3/3pp3/3P4/4P3/8/8/4K2R w - - 0 1", true, 1},
      // Queen against a c-pawn on the second rank next to its king.
      {"8/8/8/8/8/8/2pk4/5Q1K w - - 0 1", true, 2},
      {"8/8/8/8/8/3k4/2p5/2Q4K w - - 0 1", true, 10},  // queen in front of the pawn: no fortress
      // Black to move, king and blocked pawns only, no safe square: stalemate-like blockade.
      {"k7/P7/1K6/8/8/8/p7/8 b - - 0 1", true, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(scale_after_rules(c.fen, c.white_ahead), c.scale) << c.fen;
}

TEST(EndgameRules, RookPawnHalvesTheScore) {
  init_engine_for_tests();
  ASSERT_TRUE(set_position("7k/8/8/7P/8/8/8/3BK3 w - - 0 1"));
  evaluate();
  MaterialEntry m = material_table[cur().material_index];
  int score = 101, scale = white_scale(m);
  apply_endgame_rules(score, scale, m, cur());
  EXPECT_EQ(score, 50);
  EXPECT_EQ(cur().static_eval, 0);
}

}  // namespace
