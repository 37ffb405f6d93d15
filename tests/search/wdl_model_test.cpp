// The win/draw/loss odds of a score: a distribution in whole per mille, certain for mates and
// tablebase results, symmetric between the sides and monotone in the score.
#include <gtest/gtest.h>

#include "board/position.hpp"
#include "board/score.hpp"
#include "search/wdl_model.hpp"
#include "support/engine_setup.hpp"

namespace {

std::string text(WdlOdds o) {
  return std::to_string(o.win) + " " + std::to_string(o.draw) + " " + std::to_string(o.loss);
}

// Every score of the evaluation's range, at material from a bare ending to beyond the start (a
// position with promoted queens) and below the fitted range.
TEST(WdlModel, OddsAreASymmetricMonotoneDistribution) {
  for (int material : {0, 3, 10, 24, 40, 58, 78, 120}) {
    WdlOdds before = wdl_odds(-TABLEBASE_BAND, material);
    for (int score = -TABLEBASE_BAND; score <= TABLEBASE_BAND; score++) {
      const WdlOdds o = wdl_odds(score, material);
      ASSERT_EQ(o.win + o.draw + o.loss, 1000) << score << " " << material << ": " << text(o);
      ASSERT_GE(o.win, 0);
      ASSERT_GE(o.draw, 0);
      ASSERT_GE(o.loss, 0);
      ASSERT_GE(o.win, before.win) << score << " " << material;
      ASSERT_LE(o.loss, before.loss) << score << " " << material;
      const WdlOdds mirrored = wdl_odds(-score, material);
      ASSERT_EQ(o.win, mirrored.loss) << score << " " << material;
      ASSERT_EQ(o.draw, mirrored.draw) << score << " " << material;
      before = o;
    }
    const WdlOdds even = wdl_odds(0, material);
    EXPECT_EQ(even.win, even.loss) << material;
    EXPECT_GT(even.draw, even.win) << material;  // an even position is mostly drawn
    // Four pawns up wins far more often than it loses, at every material (the odds are widest
    // with everything on the board, where the games convert an early lead least often): a fit
    // with its sign or its scale gone wrong fails here.
    EXPECT_GE(wdl_odds(400, material).win, 600) << material << ": " << text(wdl_odds(400, material));
    EXPECT_LE(wdl_odds(400, material).loss, 100) << material;
  }
}

TEST(WdlModel, MatesAndTablebaseResultsAreCertain) {
  const int certain_wins[] = {MATE - 1, MATE - 2 * MAX_PLY, TABLEBASE_WIN - 1,
                              TABLEBASE_WIN - 2 * MAX_PLY, TABLEBASE_BAND + 1};
  for (int material : {3, 78}) {
    for (int score : certain_wins) {
      EXPECT_EQ(text(wdl_odds(score, material)), "1000 0 0") << score;
      EXPECT_EQ(text(wdl_odds(-score, material)), "0 0 1000") << score;
    }
  }
}

TEST(WdlModel, MaterialCountsBothSides) {
  init_engine_for_tests();
  const struct {
    const char* fen;
    int material;
  } cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 78},
      {"3k4/8/4K3/8/8/8/8/7R w - - 0 1", 5},
      {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", 0},
      {"QQ2k3/8/8/3b4/8/8/6P1/4K2n b - - 0 1", 9 + 9 + 3 + 1 + 3},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(set_position(c.fen)) << c.fen;
    EXPECT_EQ(board_material(), c.material) << c.fen;
  }
}

}  // namespace
