// The root's lines as the search writes them, in this process: the line of a root move that
// fails high, and where a principal variation ends.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "board/attack_sets.hpp"
#include "board/makemove.hpp"
#include "board/notation.hpp"
#include "board/position.hpp"
#include "eval/evaluate.hpp"
#include "frontend/game.hpp"
#include "frontend/output.hpp"
#include "frontend/position_command.hpp"
#include "parallel/hash.hpp"
#include "platform/clock.hpp"
#include "search/control.hpp"
#include "search/search.hpp"
#include "support/engine_setup.hpp"

namespace {

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// A new game at `position` whose root plays the first of `moves` and whose hash holds each
// next move after the one before it: the line the read-out walks.
void set_up_line(const char* position, const char* moves_text) {
  reset_game(1);
  position_command(position);
  std::vector<Move> moves;
  std::istringstream in(moves_text);
  for (std::string m; in >> m;) moves.push_back(text_to_move(m.c_str()));
  for (size_t i = 0; i < moves.size(); i++) {
    play_move(moves[i]);
    if (i + 1 < moves.size()) store_lower_key(table_key(cur()), moves[i + 1], 0, 10);
  }
  for (size_t i = moves.size(); i-- > 0;) unmake_move_any(moves[i]);
  root_result.best_move = moves[0];
}

std::string pv_of(const std::string& line) {
  const size_t at = line.find(" pv ");
  return at == std::string::npos ? "" : line.substr(at + 4);
}

class Lines : public ::testing::Test {
 protected:
  void SetUp() override {
    init_engine_for_tests();
    reset_game(1);
    limits.search_start = platform::now_ms();
  }
};

// A later root move that beats alpha at the zero window is announced as a lower bound before
// its re-search: a stop during the re-search plays it, and the interface has seen it.
TEST_F(Lines, LaterRootMoveFailingHighGetsALowerBoundLine) {
  // The king step first loses the queen; taking the queen comes next and fails high.
  ASSERT_TRUE(set_position("4k3/8/8/3q4/8/8/3Q4/4K3 w - - 0 1"));
  evaluate();
  build_root_list();
  const Move blunder = text_to_move("e1f1"), capture = text_to_move("d2d5");
  // The blunder first, the capture second, the other moves after them.
  for (Move m : {capture, blunder}) {
    int at = 0;
    while (root_result.root_list[at].move && root_result.root_list[at].move != m) at++;
    ASSERT_NE(root_result.root_list[at].move, Move::none());
    for (; at > 0; at--) std::swap(root_result.root_list[at], root_result.root_list[at - 1]);
  }
  // The hash knows Black's answer to the capture, so the capture's line goes on from there.
  play_move(capture);
  store_lower_key(cur().key, text_to_move("e8e7"), -MATE + 100, 60);
  unmake_move_any(capture);
  root_result.best_move = blunder;
  signals.previous_score = -MATE;
  testing::internal::CaptureStdout();
  search_root(-MATE, MATE, 14);  // 7 plies: lines are written from here on
  const std::vector<std::string> lines = split_lines(testing::internal::GetCapturedStdout());

  std::vector<std::string> scored;
  for (const std::string& l : lines)
    if (l.find(" score ") != std::string::npos) scored.push_back(l);
  ASSERT_GE(scored.size(), 3u);
  EXPECT_EQ(pv_of(scored[0]).substr(0, 4), "e1f1") << scored[0];
  EXPECT_EQ(scored[0].find("bound"), std::string::npos) << scored[0];
  EXPECT_EQ(pv_of(scored[1]).substr(0, 9), "d2d5 e8e7") << scored[1];
  EXPECT_NE(scored[1].find(" lowerbound nodes "), std::string::npos) << scored[1];
  EXPECT_EQ(pv_of(scored[2]).substr(0, 4), "d2d5") << scored[2];
  EXPECT_NE(scored[2].find(" hashfull "), std::string::npos) << scored[2];
  EXPECT_EQ(root_result.best_move, capture);
  EXPECT_EQ(root_result.best_lower, 0);
}

// The variation ends where the game would: after a first move that repeats a position of the
// game or reaches the fifty-move point, although the hash holds replies that go on.
TEST_F(Lines, VariationEndsWhereTheGameEnds) {
  const struct {
    const char* position;
    const char* moves;     // the root move, then the hash moves that follow it
    const char* expected;  // the variation written
  } cases[] = {
      // f3g1 brings back the position after the game's third move.
      {"position startpos moves g1f3 g8f6 f3g1 f6g8 g1f3 g8f6", "f3g1 f6g8 g1f3", "f3g1"},
      {"position fen 7k/8/5K2/8/8/8/8/R7 w - - 99 80", "a1a2 h8g8 a2a8", "a1a2"},
      {"position fen 7k/8/5K2/8/8/8/8/R7 w - - 98 80", "a1a2 h8g8 a2a8", "a1a2 h8g8"},
      {"position fen 7k/8/5K2/8/8/8/8/R7 w - - 0 80", "a1a2 h8g8 a2a8", "a1a2 h8g8 a2a8"},
  };
  for (const auto& c : cases) {
    set_up_line(c.position, c.moves);
    testing::internal::CaptureStdout();
    write_info(7, -MATE, MATE, 0);
    const std::string line = testing::internal::GetCapturedStdout();
    EXPECT_EQ(pv_of(line), std::string(c.expected) + "\n") << c.position;
  }
}

// A mate score bounds the line the hash gives: it ends at the mate, a line as long as the mate
// that does not end in it loses its last move (c1c2 is no mate), so does one that reaches a
// draw, and one that stops a ply or two short of a forced mate gets the mating moves.
TEST_F(Lines, MateScoreBoundsTheLine) {
  const char* mate_in_2 = "position fen r5k1/5ppp/8/8/8/2Q5/5PPP/2R3K1 w - - 0 1";
  const struct {
    const char* position;
    const char* moves;  // the root move, then the hash moves that follow it
    int score;
    const char* expected;
  } cases[] = {
      {mate_in_2, "c3c8 a8c8 c1c8", MATE - 3, "c3c8 a8c8 c1c8"},
      {mate_in_2, "c3c8 a8c8 c1c2 g8f8", MATE - 3, "c3c8 a8c8 c1c8"},
      {mate_in_2, "c3c4 g7g6 c1c2 g8g7", MATE - 3, "c3c4 g7g6"},
      {mate_in_2, "c3c8 a8c8 c1c8", MATE - 1, "c3c8"},  // a score that says less than the line
      {mate_in_2, "c3c8 a8c8 c1c8", 500, "c3c8 a8c8 c1c8"},
      // A line a ply or two short of its mate gets the forced rest; an unforced one does not.
      {mate_in_2, "c3c8 a8c8", MATE - 3, "c3c8 a8c8 c1c8"},
      {mate_in_2, "c3c8", MATE - 3, "c3c8 a8c8 c1c8"},
      {mate_in_2, "c3c4", MATE - 3, "c3c4"},
      // A line that the hash leads into a repetition (after c5c4) does not end in the mate.
      {mate_in_2, "c3c4 g8f8 c4c5 f8g8 c5c4", MATE - 5, "c3c4 g8f8 c4c5 f8g8"},
      {"position fen r5k1/5ppp/8/8/8/2Q5/5PPP/2R3K1 w - - 0 1 moves c3c8", "a8c8 c1c8", 2 - MATE,
       "a8c8 c1c8"},
      {"position fen r5k1/5ppp/8/8/8/2Q5/5PPP/2R3K1 w - - 0 1 moves c3c8", "a8c8 c1c2 g8f8",
       2 - MATE, "a8c8 c1c8"},
  };
  for (const auto& c : cases) {
    set_up_line(c.position, c.moves);
    limits.search_start++;  // each case a search of its own
    testing::internal::CaptureStdout();
    write_info(7, -MATE, MATE, c.score);
    const std::string line = testing::internal::GetCapturedStdout();
    EXPECT_EQ(pv_of(line), std::string(c.expected) + "\n") << c.moves << " / " << c.score;
  }
}

// A later iteration that scores the move's mate further away does not lengthen the mate shown:
// the shorter one stays, with its line, until a line of another move or a new search.
TEST_F(Lines, ShortestMateProvedStaysShown) {
  position_command("position fen r5k1/5ppp/8/8/8/2Q5/5PPP/2R3K1 w - - 0 1");
  evaluate();  // as the search has it
  const Move queen = text_to_move("c3c8"), rook = text_to_move("c1d1");
  limits.search_start += 1000;
  const auto shown = [&](Move best, int score) {
    root_result.best_move = best;
    testing::internal::CaptureStdout();
    write_info(7, -MATE, MATE, score);
    return testing::internal::GetCapturedStdout();
  };
  EXPECT_NE(shown(queen, MATE - 3).find(" score mate 2 "), std::string::npos);
  const std::string later = shown(queen, MATE - 9);
  EXPECT_NE(later.find(" score mate 2 "), std::string::npos) << later;
  EXPECT_EQ(pv_of(later).substr(0, 4), "c3c8") << later;
  EXPECT_NE(shown(rook, MATE - 9).find(" score mate 5 "), std::string::npos);
  // A bound is no exact score: it is shown as the search gave it.
  root_result.best_move = queen;
  testing::internal::CaptureStdout();
  write_info(7, -MATE, MATE - 11, MATE - 11);
  EXPECT_NE(testing::internal::GetCapturedStdout().find(" score mate 6 lowerbound "),
            std::string::npos);
  limits.search_start += 1000;  // a new search knows nothing of the old one's mates
  EXPECT_NE(shown(queen, MATE - 9).find(" score mate 5 "), std::string::npos);
}

// Completing a mating line looks at positions the search never put on those plies. The sets it
// makes there must not pass for those of the position the search last evaluated on the ply:
// met again there, that position's moves would come from the other one's sets (a king stepping
// into check, then a capture of the king).
TEST_F(Lines, ALineLeavesNoForeignSetsForTheSearch) {
  set_up_line("position fen r5k1/5ppp/8/8/8/2Q5/5PPP/2R3K1 w - - 0 1", "c3c8");
  const Move searched[] = {text_to_move("c3c4"), text_to_move("g7g6")};
  const auto reach_searched = [&] {
    for (Move m : searched) play_move(m);
    evaluate();
  };
  reach_searched();  // as the search left ply 2
  for (int i = 1; i >= 0; i--) unmake_move_any(searched[i]);

  limits.search_start++;
  testing::internal::CaptureStdout();
  write_info(7, -MATE, MATE, MATE - 3);  // one ply given: the rest of the mate is completed
  EXPECT_EQ(pv_of(testing::internal::GetCapturedStdout()), "c3c8 a8c8 c1c8\n");

  reach_searched();  // the search meets the position again at ply 2
  const PlyState taken = cur();
  compute_attack_sets();
  for (int side = 0; side < 2; side++) {
    EXPECT_EQ(taken.attacks[side], cur().attacks[side]) << side;
    EXPECT_EQ(taken.blockers[side], cur().blockers[side]) << side;
  }
}

}  // namespace
