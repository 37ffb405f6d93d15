/*
 * Builds the engine tables once, then checks the king and pawn against king bitbase through its
 * build statistics and a few known positions, each also with colours exchanged.
 */
#include "eval/bitbase.hpp"

#include <gtest/gtest.h>

#include "support/engine_setup.hpp"

namespace {

TEST(Bitbase, BuildAndKnownPositions) {
  init_engine_for_tests();
  const BitbaseBuildInfo& info = bitbase_build_info;
  ASSERT_EQ(info.passes, 22);
  EXPECT_EQ(info.undecided[20], 36996);
  // The same count after two successive passes means the last one decided nothing new, so the
  // build had settled.
  EXPECT_EQ(info.undecided[21], 36996);

  struct Case {
    Square king, pawn, lone;
    bool won_pawn_side_to_move, won_lone_side_to_move;
  } cases[] = {
      {E6, E5, E8, true, true},
      {E5, E6, E7, false, false},
      {D5, E4, D7, false, true},
      {A6, A5, A8, false, false},
  };
  // Flips the rank and keeps the file: e5 is 36, and 36 ^ 56 is 28, e4.
  auto mirror = [](Square s) { return Square(s ^ 56); };
  for (const Case& c : cases) {
    // The first argument is 1 when the pawn's side is to move, whichever colour that is.
    EXPECT_EQ(kpk_won<White>(1, c.pawn, c.king, c.lone), c.won_pawn_side_to_move)
        << c.king << " " << c.pawn;
    EXPECT_EQ(kpk_won<White>(0, c.pawn, c.king, c.lone), c.won_lone_side_to_move)
        << c.king << " " << c.pawn;
    // The same positions with colours exchanged (board seen from the other side).
    EXPECT_EQ(kpk_won<Black>(1, mirror(c.pawn), mirror(c.king), mirror(c.lone)),
              c.won_pawn_side_to_move);
    EXPECT_EQ(kpk_won<Black>(0, mirror(c.pawn), mirror(c.king), mirror(c.lone)),
              c.won_lone_side_to_move);
  }
}

}  // namespace
