#include "eval/material.hpp"

#include <gtest/gtest.h>

#include "board/makemove.hpp"
#include "board/notation.hpp"
#include "board/position.hpp"
#include "eval/evaluate.hpp"
#include "support/engine_setup.hpp"

namespace {

class Material_ : public ::testing::Test {
 protected:
  void SetUp() override { init_engine_for_tests(); }
  static MaterialEntry entry_of(const char* fen) {
    EXPECT_TRUE(set_position(fen)) << fen;
    EXPECT_FALSE(cur().material_index & MATERIAL_OVERFLOW) << fen;
    return material_table[cur().material_index];
  }
};

TEST_F(Material_, StartAndExtremes) {
  ASSERT_TRUE(set_position(START_FEN));
  EXPECT_EQ(cur().material_index, 944779);
  MaterialEntry start = material_table[944779];
  EXPECT_EQ(material_phase(start), 32);
  EXPECT_EQ(material_score(start), 0);
  EXPECT_EQ(white_scale(start), 15);
  EXPECT_EQ(black_scale(start), 15);
  EXPECT_FALSE(white_bishop_pawns_only(start) || black_bishop_pawns_only(start));

  MaterialEntry bare = material_table[0];
  EXPECT_EQ(material_score(bare), 0);
  EXPECT_EQ(material_phase(bare), 0);
  EXPECT_EQ(white_scale(bare), 0);
  EXPECT_EQ(black_scale(bare), 0);
  EXPECT_TRUE(white_bishop_pawns_only(bare) && black_bishop_pawns_only(bare));

  // The start-up fill (counts walked in order, each entry's colour twin derived from it)
  // matches the entry computed on its own from the decoded index; no entry is left unset.
  for (int i = 0; i < MATERIAL_ENTRIES; i++) {
    ASSERT_EQ(material_table[i], compute_material_entry(i)) << i;
    ASSERT_NE(material_table[i], MATERIAL_UNSET) << i;
    ASSERT_LE(material_phase(material_table[i]), 32) << i;
  }
}

TEST_F(Material_, Endings) {
  struct Case {
    const char* fen;
    int white_scale, black_scale;
  } cases[] = {
      {"4k3/8/8/8/8/8/3r4/3QK3 w - - 0 1", 15, 10},    // queen against rook: winning material
      {"4k3/8/8/8/8/8/3rP3/3RK3 w - - 0 1", 11, 10},   // rook and pawn against rook
      {"2b1k3/4p3/8/8/8/8/3BP3/4K3 w - - 0 1", 5, 5},  // opposite-coloured bishops
      {"4k3/4p3/8/8/8/8/8/2NNK3 w - - 0 1", 10, 13},   // two knights against a pawn
  };
  for (const Case& c : cases) {
    MaterialEntry entry = entry_of(c.fen);
    EXPECT_EQ(white_scale(entry), c.white_scale) << c.fen;
    EXPECT_EQ(black_scale(entry), c.black_scale) << c.fen;
  }
  // The rook-ending multiplier 11/15 and the two-knights multiplier 3/15 shrink the balance.
  MaterialEntry krp = entry_of("4k3/8/8/8/8/8/3rP3/3RK3 w - - 0 1");
  // Phase 6: (108 * 6 + 125 * 2) / 8 = 112 before the multiplier.
  EXPECT_EQ(material_score(krp), 112 * 11 / 15);
  MaterialEntry knn = entry_of("4k3/4p3/8/8/8/8/8/2NNK3 w - - 0 1");
  EXPECT_GT(material_score(knn), 0);
}

TEST_F(Material_, ThirdQueenUsesTheDirectFormula) {
  ASSERT_TRUE(set_position("4k3/8/8/8/8/8/1r6/QQQ1K3 b - - 0 1"));
  EXPECT_TRUE(cur().material_index & MATERIAL_OVERFLOW);
  evaluate();
  int expected = out_of_range_value(pos.board, last_positional_sum);
  EXPECT_EQ(cur().static_eval, -expected);  // no side scale, Black to move
  play_move(text_to_move("b2b1"));          // takes one of the three queens
  EXPECT_FALSE(cur().material_index & MATERIAL_OVERFLOW);
}

}  // namespace
