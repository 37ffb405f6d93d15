// UCI_Chess960 over the pipes: castling text in both directions and in both modes, and the
// switch between the modes, which keeps the position.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/engine_process.hpp"

namespace {

using Lines = std::vector<std::string>;

Lines reply(EngineProcess& engine, const Lines& commands) {
  Lines seen = reply_to(engine, commands);
  if (!seen.empty()) seen.pop_back();
  return seen;
}

std::string fen_line(const Lines& lines) {
  for (auto& l : lines)
    if (l.rfind("Fen: ", 0) == 0) return l.substr(5);
  return "";
}

// The move of the bestmove line of a search.
std::string best_move(EngineProcess& engine, const std::string& go, int timeout_ms = 20000) {
  engine.send(go);
  Lines seen;
  if (!engine.wait_for("bestmove", timeout_ms, &seen)) return "";
  const std::string& line = seen.back();
  return line.substr(9, line.find(' ', 9) - 9);
}

TEST(Chess960, CastlingTextInBothModes) {
  EngineProcess engine;
  expect_banner(engine);
  const std::string open = "position fen 1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/1R2K1R1 w GBgb - 0 1";
  const std::string italian =
      "position startpos moves e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 d2d3 f8c5 c1e3 d7d6 b1c3 c8e6 d1d2 "
      "d8d7";
  struct Case {
    bool chess960;
    std::string position;
    std::string searchmove;  // a castling the interface names
    std::string written;     // how the engine writes it
  } cases[] = {
      {true, open, "e1b1", "e1b1"},     {false, open, "e1b1", "e1b1"},
      {false, open, "e1c1", "e1b1"},    {true, italian, "e1h1", "e1h1"},
      {true, italian, "e1a1", "e1a1"},  {false, italian, "e1h1", "e1g1"},
      {false, italian, "e1c1", "e1c1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position + " " + c.searchmove);
    reply(engine,
          {std::string("setoption name UCI_Chess960 value ") + (c.chess960 ? "true" : "false"),
           c.position});
    EXPECT_EQ(best_move(engine, "go depth 3 searchmoves " + c.searchmove), c.written);
  }

  // Castling moves of both colours played in Chess960 text; the FEN keeps KQkq.
  Lines lines =
      reply(engine, {"setoption name UCI_Chess960 value true", open + " moves e1b1 e8g8", "d"});
  EXPECT_EQ(fen_line(lines), "1r3rk1/pppppppp/8/8/8/8/PPPPPPPP/2KR2R1 w - - 0 1");
  lines = reply(engine, {open, "d"});
  EXPECT_EQ(fen_line(lines), "1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/1R2K1R1 w KQkq - 0 1");
}

// The switch keeps the position (no restart, which would set up the initial position), and a
// search with helper processes plays a legal move written as the mode says.
TEST(Chess960, SwitchKeepsThePositionAndHelpersSearchIt) {
  EngineProcess engine;
  expect_banner(engine);
  const std::string fen = "r2k3r/p3p1pp/8/4qn2/8/8/PPP1PP2/R2K3R w HAha - 0 1";
  Lines before = reply(engine, {"setoption name Threads value 3", "position fen " + fen, "d"});
  Lines after = reply(engine, {"setoption name UCI_Chess960 value true", "d"});
  EXPECT_EQ(fen_line(after), fen_line(before));
  EXPECT_EQ(fen_line(after), "r2k3r/p3p1pp/8/4qn2/8/8/PPP1PP2/R2K3R w KQkq - 0 1");

  Lines perft = reply(engine, {"perft 1"});
  std::set<std::string> legal;
  for (const std::string& l : perft)
    if (l.size() > 6 && l[4] == ':') legal.insert(l.substr(0, 4));
  EXPECT_TRUE(legal.count("d1a1") && legal.count("d1h1"));  // both castlings, king takes rook
  const std::string move = best_move(engine, "go depth 11", 60000);
  EXPECT_TRUE(legal.count(move)) << move;
}

}  // namespace
