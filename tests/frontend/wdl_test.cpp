// UCI_ShowWDL as an interface sees it: with the option on, every line with a score carries
// "wdl W D L" right after the score and its bound, in per mille summing to 1000; with it off no
// line has one.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/engine_process.hpp"

namespace {

using Lines = std::vector<std::string>;

bool has_score(const std::string& l) { return l.find(" score ") != std::string::npos; }

// The odds of a line with a score, checked for their place and their sum; "" when it has none.
std::string odds_of(const std::string& l) {
  static const std::regex field(
      " score (cp|mate) -?[0-9]+( lowerbound| upperbound)? wdl ([0-9]+) ([0-9]+) ([0-9]+) nodes ");
  std::smatch m;
  if (!std::regex_search(l, m, field)) return "";
  EXPECT_EQ(std::stoi(m[3]) + std::stoi(m[4]) + std::stoi(m[5]), 1000) << l;
  return std::string(m[3]) + " " + std::string(m[4]) + " " + std::string(m[5]);
}

Lines search(EngineProcess& engine, const std::string& fen, const std::string& go) {
  Lines seen;
  engine.send("position fen " + fen);
  engine.send("go " + go);
  EXPECT_TRUE(engine.wait_for("bestmove", 30000, &seen)) << fen;
  return seen;
}

const char* const MIDDLEGAME = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4";

TEST(Wdl, OffByDefaultAndOnForEveryScoredLine) {
  EngineProcess engine;
  expect_banner(engine);
  reply_to(engine, {"setoption name Threads value 1"});
  for (const std::string& l : search(engine, MIDDLEGAME, "depth 8"))
    EXPECT_EQ(l.find("wdl"), std::string::npos) << l;

  reply_to(engine, {"setoption name UCI_ShowWDL value true"});
  int scored = 0;
  for (const std::string& l : search(engine, MIDDLEGAME, "depth 8")) {
    if (!has_score(l)) continue;
    scored++;
    EXPECT_NE(odds_of(l), "") << l;
  }
  EXPECT_GT(scored, 1);

  // MultiPV lines, and the final lines after a stop, carry them too.
  reply_to(engine, {"setoption name MultiPV value 3"});
  engine.send("position fen " + std::string(MIDDLEGAME));
  engine.send("go infinite");
  Lines seen;
  ASSERT_TRUE(engine.wait_for("info multipv 3 depth 6", 30000, &seen));
  engine.send("stop");
  ASSERT_TRUE(engine.wait_for("bestmove", 10000, &seen));
  int multipv = 0;
  for (const std::string& l : seen) {
    if (!has_score(l)) continue;
    multipv += l.rfind("info multipv ", 0) == 0;
    EXPECT_NE(odds_of(l), "") << l;
  }
  EXPECT_GE(multipv, 3);

  // Off again: the lines are as they were.
  reply_to(engine, {"setoption name MultiPV value 1", "setoption name UCI_ShowWDL value false"});
  for (const std::string& l : search(engine, MIDDLEGAME, "depth 6"))
    EXPECT_EQ(l.find("wdl"), std::string::npos) << l;
}

// A mate found is a certain result for the side that mates and for the side mated.
TEST(Wdl, MateScoresAreCertain) {
  EngineProcess engine;
  expect_banner(engine);
  reply_to(engine, {"setoption name Threads value 1", "setoption name UCI_ShowWDL value true"});
  const struct {
    const char* fen;
    const char* odds;
  } cases[] = {
      {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", "1000 0 0"},  // Ra8 mates
      {"k7/8/1K6/8/8/8/8/7R b - - 0 1", "0 0 1000"},      // Kb8 Rh8 mate
  };
  for (const auto& c : cases) {
    std::string last;
    for (const std::string& l : search(engine, c.fen, "depth 10"))
      if (l.find(" score mate ") != std::string::npos) last = odds_of(l);
    EXPECT_EQ(last, c.odds) << c.fen;
  }
}

}  // namespace
