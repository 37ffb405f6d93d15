#include <gtest/gtest.h>

#include "board/makemove.hpp"
#include "board/notation.hpp"
#include "board/position.hpp"
#include "eval/evaluate.hpp"
#include "search/search.hpp"
#include "support/engine_setup.hpp"

namespace {

// A line near the end of the PlyState stack: searches entered without FLAG_LIMITS (as after a
// null move) must not make moves beyond the last record. The sanitizer build catches a write
// past the stack.
TEST(PlyLimit, NoSearchGoesBeyondTheLastRecord) {
  init_engine_for_tests();
  ASSERT_TRUE(set_position("r3k2r/pppq1ppp/2n2n2/3pp3/3PP3/2N2N2/PPPQ1PPP/R3K2R w KQkq - 0 1"));
  const char* shuffle[4] = {"f3g5", "f6g4", "g5f3", "g4f6"};
  for (int i = 0; i < 124; i++) play_move(text_to_move(shuffle[i % 4]));
  ASSERT_EQ(ply_index(), 124);
  evaluate();
  for (int beta : {-500, 0, 500}) {
    EXPECT_GE(search_zero_window<White>(beta, 20, FLAG_PROBE_HASH), -MATE);
    EXPECT_LE(quiesce<White>(beta - 1, beta, 1, FLAG_PROBE_HASH), MATE);
    EXPECT_EQ(ply_index(), 124);
  }
  for (int i = 123; i >= 0; i--) unmake_move_any(text_to_move(shuffle[i % 4]));
  EXPECT_EQ(ply_index(), 0);
}

}  // namespace
