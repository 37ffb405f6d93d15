#include "eval/pawns.hpp"

#include <gtest/gtest.h>

#include "board/makemove.hpp"
#include "board/notation.hpp"
#include "board/position.hpp"
#include "eval/evaluate.hpp"
#include "support/engine_setup.hpp"

namespace {

const PawnEntry& entry_of(const char* fen) {
  init_engine_for_tests();
  EXPECT_TRUE(set_position(fen)) << fen;
  evaluate();
  EXPECT_EQ(pawn_entry->key, cur().pawn_key);
  return *pawn_entry;
}

TEST(PawnEntry, NoPawns) {
  const PawnEntry& pawn_structure = entry_of("6k1/8/8/8/8/8/8/6K1 w - - 0 1");
  // Shelter 30 + 55 + 30, storms 5 + 10 + 10, diagonal shelter 8 for each king on the g-file.
  EXPECT_EQ(pawn_structure.white_shelter_penalty, 148);
  EXPECT_EQ(pawn_structure.black_shelter_penalty, 148);
  EXPECT_EQ(pawn_structure.white_draw_weight, 36);
  EXPECT_EQ(pawn_structure.black_draw_weight, 36);
  EXPECT_EQ(pawn_structure.score, 0);
  EXPECT_EQ(pawn_structure.white_passer_files | pawn_structure.black_passer_files, 0);
}

TEST(PawnEntry, StartPosition) {
  const PawnEntry& pawn_structure = entry_of(START_FEN);
  EXPECT_EQ(pawn_structure.white_shelter_penalty, pawn_structure.black_shelter_penalty);
  EXPECT_EQ(pawn_structure.score, 0);
  EXPECT_EQ(pawn_structure.white_light_pawns, pawn_structure.black_dark_pawns);
  EXPECT_EQ(pawn_structure.white_light_pawns + pawn_structure.white_dark_pawns,
            12);  // 1+1+2+2+2+2+1+1
}

TEST(PawnEntry, DoubledIsolatedPasser) {
  // c3 (rear): doubled without neighbours (-2,-9), isolated (-3,-6). c4 (front): doubled
  // (-8,-6), isolated (-16,-17), passed (10,10); one island (-7,-2). The king-distance terms
  // cancel: both kings are 12 from the nearest pawn, and 2*12 - 24 for the passer.
  const PawnEntry& pawn_structure = entry_of("4k3/8/8/8/2P5/2P5/8/4K3 w - - 0 1");
  EXPECT_EQ(mg_of(pawn_structure.score), -26);
  EXPECT_EQ(eg_of(pawn_structure.score), -30);
  EXPECT_EQ(pawn_structure.white_passer_files, 1 << 2);
}

TEST(PawnEntry, PassersAndCandidates) {
  struct Case {
    const char* fen;
    int white_files, black_files;
  } cases[] = {
      {"4k3/7p/P7/8/8/8/8/4K3 w - - 0 1", 1 << 0, 1 << 7},  // a6 passed on an open wing
      {"4k3/8/1p6/P7/8/8/8/4K3 w - - 0 1", 0, 0},           // a5 and b6 block each other
      {"4k3/8/1p6/P1P5/8/8/8/4K3 w - - 0 1", 0, 0},         // b6 held by two pawns it faces
      {"4k3/8/2p5/1P6/P7/8/8/4K3 w - - 0 1", 3, 0},         // b5 attacks c6 and a4 defends it
      {"4k3/8/2p5/1P6/8/8/8/4K3 w - - 0 1", 0, 0},          // no defender: no candidate
  };
  for (const Case& c : cases) {
    const PawnEntry& pawn_structure = entry_of(c.fen);
    EXPECT_EQ(pawn_structure.white_passer_files, c.white_files) << c.fen;
    EXPECT_EQ(pawn_structure.black_passer_files, c.black_files) << c.fen;
  }
}

TEST(PawnEntry, KeyCoversKingSquares) {
  entry_of("4k3/8/8/8/8/8/PPP5/2K5 w - - 0 1");
  const u64 before = cur().pawn_key;
  const int shelter_c1 = pawn_entry->white_shelter_penalty;
  play_move(text_to_move("c1b1"));
  evaluate();
  EXPECT_NE(cur().pawn_key, before);
  EXPECT_EQ(pawn_entry->key, cur().pawn_key);
  EXPECT_LT(pawn_entry->white_shelter_penalty, shelter_c1);  // b1 stands behind all three pawns
}

}  // namespace
