#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "board/makemove.hpp"
#include "board/notation.hpp"
#include "board/position.hpp"
#include "eval/evaluate.hpp"
#include "frontend/game.hpp"
#include "frontend/position_command.hpp"
#include "search/common.hpp"
#include "support/engine_setup.hpp"

namespace {

class Draws : public ::testing::Test {
 protected:
  void SetUp() override { init_engine_for_tests(); }
};

TEST_F(Draws, RepetitionOfAGamePositionInsideTheLine) {
  position_command("position startpos moves g1f3 g8f6 f3g1");
  EXPECT_FALSE(search_detail::draw_by_rule());
  play_move(text_to_move("f6g8"));  // the start position again, now with White to move
  EXPECT_TRUE(search_detail::draw_by_rule());
  evaluate();
  EXPECT_EQ(quiesce<White>(-100, 100, 1, FLAG_LIMITS), 0);
  EXPECT_EQ(search_pv<White>(-100, 100, 6, 0), 0);
  unmake_move_any(text_to_move("f6g8"));
}

// Longer cycles than the four plies above: the scan must look at every even distance, not
// only the nearest. Each walk comes back to its start only at its last ply.
TEST_F(Draws, RepetitionAfterSixAndEightPlies) {
  const char* const walks[] = {
      "e1d1 e8d8 d1d2 d8d7 d2e1 d7e8",
      "e1d1 e8d8 d1d2 d8d7 d2e2 d7e7 e2e1 e7e8",
  };
  for (const char* walk : walks) {
    SCOPED_TRACE(walk);
    ASSERT_TRUE(set_position("4k3/p7/8/8/8/8/P7/4K3 w - - 0 1"));
    std::istringstream moves(walk);
    for (std::string m; moves >> m;) {
      EXPECT_FALSE(search_detail::draw_by_rule()) << "before " << m;
      play_move(text_to_move(m.c_str()));
    }
    EXPECT_TRUE(search_detail::draw_by_rule());
    evaluate();
    EXPECT_EQ(search_pv<White>(-100, 100, 6, 0), 0);
  }
}

TEST_F(Draws, FiftyMoveRuleAndStalemate) {
  ASSERT_TRUE(set_position("4k3/8/8/8/8/8/8/Q3K3 w - - 0 1"));
  cur().reversible_plies = 101;
  EXPECT_EQ(quiesce<White>(-100, 100, 1, FLAG_EVALUATE), 0);
  EXPECT_EQ(search_zero_window<White>(50, 8, FLAG_LIMITS | FLAG_EVALUATE), 0);
  cur().reversible_plies = 0;
  // Stalemate: Black to move has no legal move and is not in check.
  ASSERT_TRUE(set_position("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1"));
  evaluate();
  EXPECT_EQ(search_pv<Black>(-200, 200, 6, 0), 0);
}

// The game is drawn when the reversible plies reach 100, unless the move that reached them
// mated: a quiet mate on the 100th ply still wins, a mate one move later is out of reach.
TEST_F(Draws, FiftyMovePointUnlessTheMoveMates) {
  const struct {
    const char* fen;
    int score;
  } cases[] = {
      {"7k/8/6K1/8/8/8/8/R7 w - - 99 80", MATE - 1},  // Ra8 mates with the 100th ply
      {"7k/8/5K2/8/8/8/8/R7 w - - 99 80", 0},         // no mate in one: every move draws
      {"7k/8/5K2/8/8/8/8/R7 w - - 97 80", MATE - 3},  // the mate in two ends on ply 100
      {"7k/8/5K2/8/8/8/8/R7 w - - 98 80", 0},
  };
  for (const auto& c : cases) {
    reset_game(1);  // the hash keeps no values of the other clocks
    ASSERT_TRUE(set_position(c.fen));
    evaluate();
    EXPECT_EQ(search_pv<White>(-MATE, MATE, 8, 0), c.score) << c.fen;
  }
  // At the point itself: the mated side stays mated, any other position is a draw.
  ASSERT_TRUE(set_position("R6k/8/6K1/8/8/8/8/8 b - - 100 80"));
  EXPECT_FALSE(search_detail::draw_by_rule());
  EXPECT_FALSE(fifty_decided());  // a mate is one at any count
  ASSERT_TRUE(set_position("R6k/8/5K2/8/8/8/8/8 b - - 100 80"));
  EXPECT_TRUE(search_detail::draw_by_rule());
  EXPECT_TRUE(fifty_decided());  // the count decided the draw: it is no value for other counts
}

// A FEN's half-move clock brings the fifty-move point near, but the repetition scan looks back
// only over the positions the history holds: from the FEN's own position on.
TEST_F(Draws, FenClockWithAShortHistory) {
  ASSERT_TRUE(set_position("4k3/8/8/8/8/8/8/R3K3 w - - 87 60"));
  EXPECT_EQ(cur().reversible_plies, 87);
  EXPECT_EQ(pos.history_index, 0);
  const char* moves[] = {"a1a4", "e8d8", "a4a1", "d8e8"};  // back to the FEN's position
  for (const char* m : moves) {
    EXPECT_FALSE(search_detail::draw_by_rule()) << m;
    play_move(text_to_move(m));
  }
  EXPECT_EQ(cur().reversible_plies, 91);
  EXPECT_TRUE(search_detail::draw_by_rule());  // found 4 plies back, at the first entry
  for (int i = 3; i >= 0; i--) unmake_move_any(text_to_move(moves[i]));
}

// The reversal rule the searches apply: White's rook went out and Black answered; the rook
// going straight back is skipped unless White is behind.
TEST_F(Draws, ReversalOfTheOwnPreviousMoveIsSkippedWhenNotBehind) {
  using search_detail::skip_reversal;
  ASSERT_TRUE(set_position("4k3/8/8/8/8/8/8/R3K3 w - - 0 1"));
  const Move out = Move(A1, A4), back = Move(A4, A1);
  const Move reply = Move(E8, D8);
  play_move(out);
  play_move(reply);
  const Move previous = search_detail::parent_move();
  ASSERT_EQ(previous, out);
  ASSERT_EQ(cur().reversible_plies, 2);
  EXPECT_TRUE(skip_reversal(back, previous, 0));
  EXPECT_FALSE(skip_reversal(back, previous, -1));
  EXPECT_FALSE(skip_reversal(Move(A4, A2), previous, 0));
  EXPECT_FALSE(skip_reversal(back, Move::none(), 0));
  EXPECT_FALSE(skip_reversal(Move(A4, A1, FLAG_CASTLE), previous, 0));
  cur().reversible_plies = 1;
  EXPECT_FALSE(skip_reversal(back, previous, 0));
  cur().reversible_plies = 2;
  unmake_move_any(reply);
  unmake_move_any(out);
}

// Castling is no capture or pawn move: the fifty-move count runs on through it, and the draw
// comes on the ply the count reaches 100. A castling cannot be undone either, so the king
// stepping back over the castled rook's old path is no reversal.
TEST_F(Draws, CastlingKeepsTheFiftyMoveCount) {
  ASSERT_TRUE(set_position("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 99 80"));
  const Move short_castle = text_to_move("e1g1");
  play_move(short_castle);
  EXPECT_EQ(cur().reversible_plies, 100);
  EXPECT_TRUE(search_detail::draw_by_rule());
  unmake_move_any(short_castle);

  // King b1 and rook a1 castle long: king c1, rook d1; Kc1-b1 then is a plain king move.
  ASSERT_TRUE(set_position("4k3/8/8/8/8/8/8/RK6 w A - 5 1"));
  const Move castle = text_to_move("b1a1");
  ASSERT_TRUE(castle.is_castling());
  play_move(castle);
  const Move reply = text_to_move("e8f7");
  play_move(reply);
  ASSERT_EQ(cur().reversible_plies, 7);
  ASSERT_EQ(search_detail::parent_move(), castle);
  EXPECT_FALSE(search_detail::skip_reversal(Move(C1, B1), castle, 0));
  unmake_move_any(reply);
  unmake_move_any(castle);
}

}  // namespace
