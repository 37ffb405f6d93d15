// The position command's legality check, castling text in both modes and the perft diagnostic, seen
// over the pipes.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/engine_process.hpp"

namespace {

using Lines = std::vector<std::string>;

// The reply without the readyok.
Lines reply(EngineProcess& engine, const Lines& commands) {
  Lines seen = reply_to(engine, commands);
  if (!seen.empty()) seen.pop_back();
  return seen;
}

// The text after `label` of the line that starts with it ("Fen: ", "Key: ").
std::string labelled_line(const Lines& lines, const std::string& label) {
  for (auto& l : lines)
    if (l.rfind(label, 0) == 0) return l.substr(label.size());
  return "";
}

std::string fen_line(const Lines& lines) { return labelled_line(lines, "Fen: "); }

TEST(PositionCommand, PlaysMovesUntilTheFirstIllegalOne) {
  EngineProcess engine;
  std::string banner;
  ASSERT_TRUE(engine.read_line(banner, 10000));
  struct Case {
    const char* command;
    const char* illegal;  // the reported move, "" when every move is played
    const char* fen;
  } cases[] = {
      {"position startpos moves e2e4 e7e5 e1e2 e8e7", "",
       "rnbq1bnr/ppppkppp/8/4p3/4P3/8/PPPPKPPP/RNBQ1BNR w - - 2 3"},
      {"position startpos moves e2e4 e7e5 e4e5 g1f3", "e4e5",
       "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2"},
      {"position startpos moves e2e4 e7e6 e1g1", "e1g1",
       "rnbqkbnr/pppp1ppp/4p3/8/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2"},
      {"position startpos moves g1f3 x1y2 b1c3", "x1y2",
       "rnbqkbnr/pppppppp/8/8/8/5N2/PPPPPPPP/RNBQKB1R b KQkq - 1 1"},
      // Pinned piece; en passant exposing the king on its rank.
      {"position fen 4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1 moves e2c3", "e2c3",
       "4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1"},
      {"position fen 4k3/8/8/K2pP2r/8/8/8/8 w - d6 0 1 moves e5d6", "e5d6",
       "4k3/8/8/K2pP2r/8/8/8/8 w - d6 0 1"},
      // Every promotion piece is accepted with its letter, none without.
      {"position fen 4k3/P7/8/8/8/8/6p1/4K3 w - - 0 1 moves a7a8b g2g1r", "",
       "B3k3/8/8/8/8/8/8/4K1r1 w - - 0 2"},
      {"position fen 4k3/P7/8/8/8/8/6p1/4K3 w - - 0 1 moves a7a8n g2g1", "g2g1",
       "N3k3/8/8/8/8/8/6p1/4K3 b - - 0 1"},
      // Castling keeps the fifty-move count; the move number goes on after Black's move.
      {"position fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 99 80 moves e1g1", "",
       "r3k2r/8/8/8/8/8/8/R4RK1 b kq - 100 80"},
      {"position fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 7 80 moves e1g1 e8c8", "",
       "2kr3r/8/8/8/8/8/8/R4RK1 w - - 9 81"},
  };
  for (const Case& c : cases) {
    Lines lines = reply(engine, {c.command, "d"});
    std::string want = std::string("info string illegal move ") + c.illegal;
    bool reported = !lines.empty() && lines[0] == want;
    EXPECT_EQ(reported, *c.illegal != 0) << c.command << " -> " << (lines.empty() ? "" : lines[0]);
    EXPECT_EQ(fen_line(lines), c.fen) << c.command;
  }
}

// The move of the bestmove line of a search.
std::string best_move(EngineProcess& engine, const std::string& go, int timeout_ms = 20000) {
  engine.send(go);
  Lines seen;
  if (!engine.wait_for("bestmove", timeout_ms, &seen)) return "";
  const std::string& line = seen.back();
  return line.substr(9, line.find(' ', 9) - 9);
}

// UCI_Chess960: castling text in both directions and in both modes.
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
  EXPECT_EQ(fen_line(lines), "1r3rk1/pppppppp/8/8/8/8/PPPPPPPP/2KR2R1 w - - 2 2");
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
  // The same position, written in each mode's form.
  EXPECT_EQ(labelled_line(after, "Key: "), labelled_line(before, "Key: "));
  EXPECT_EQ(fen_line(before), fen);
  EXPECT_EQ(fen_line(after), "r2k3r/p3p1pp/8/4qn2/8/8/PPP1PP2/R2K3R w KQkq - 0 1");

  Lines perft = reply(engine, {"perft 1"});
  std::set<std::string> legal;
  for (const std::string& l : perft)
    if (l.size() > 6 && l[4] == ':') legal.insert(l.substr(0, 4));
  EXPECT_TRUE(legal.count("d1a1") && legal.count("d1h1"));  // both castlings, king takes rook
  const std::string move = best_move(engine, "go depth 11", 60000);
  EXPECT_TRUE(legal.count(move)) << move;
}

TEST(Perft, DividedCountsAndTotal) {
  EngineProcess engine;
  std::string banner;
  ASSERT_TRUE(engine.read_line(banner, 10000));
  Lines lines = reply(
      engine, {"position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
               "perft 2"});
  ASSERT_EQ(lines.size(), 48u + 2);
  EXPECT_EQ(lines[48], "");
  EXPECT_EQ(lines[49], "Nodes searched: 2039");
  unsigned long long sum = 0;
  bool castles = false;
  for (int i = 0; i < 48; i++) {
    size_t colon = lines[i].find(": ");
    ASSERT_NE(colon, std::string::npos) << lines[i];
    sum += std::stoull(lines[i].substr(colon + 2));
    castles |= lines[i] == "e1g1: 43";
  }
  EXPECT_EQ(sum, 2039u);
  EXPECT_TRUE(castles);
}

// A depth no count is wanted for is refused at once, however it is written, so that the engine
// keeps reading commands; one that wrapped to a small number used to run that count instead.
TEST(Perft, DepthBeyondTheBoundIsRefused) {
  EngineProcess engine;
  std::string banner;
  ASSERT_TRUE(engine.read_line(banner, 10000));
  const Lines refused{"info string perft depth refused: at most 20"};
  for (const char* command :
       {"perft 99999999999", "perft 4294967297", "perft 21", "perft 99999999999999999999999"})
    EXPECT_EQ(reply(engine, {command}), refused) << command;
  EXPECT_EQ(reply(engine, {"perft 1"}).back(), "Nodes searched: 20");
}

}  // namespace

namespace {

TEST(PositionCommand, InvalidFenKeepsThePreviousPosition) {
  EngineProcess engine;
  std::string banner;
  ASSERT_TRUE(engine.read_line(banner, 10000));
  const char* kept = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1";
  for (const char* bad : {"position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP w KQkq - 0 1",
                          "position fen 4k3/8/8/8/8/8/8/4K2k w - - 0 1"}) {
    Lines lines = reply(engine, {"position startpos moves e2e4", bad, "d"});
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "info string invalid fen") << bad;
    EXPECT_EQ(fen_line(lines), kept) << bad;
  }
}

// A result held for "stop" is written in the position it was found in, even when the interface
// has set up another one with other castling files meanwhile: the castling stays e1g1 (e1h1 in
// Chess960 text) and the line is one of the searched position; the new position stays set up.
TEST(Chess960, HeldResultIsWrittenInItsOwnPosition) {
  EngineProcess engine;
  expect_banner(engine);
  const struct {
    bool chess960;
    const char* written;
  } cases[] = {{false, "e1g1"}, {true, "e1h1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    const std::string other = "position fen 1r2kr2/pppppppp/8/8/8/8/PPPPPPPP/1R2KR2 w FBfb - 0 1";
    const std::string searched = "position fen r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1";
    reply(engine,
          {std::string("setoption name UCI_Chess960 value ") + (c.chess960 ? "true" : "false")});
    const std::string other_fen = fen_line(reply(engine, {other, "d"}));
    reply(engine, {searched, "go infinite searchmoves " + std::string(c.written), other});
    engine.send("stop");
    Lines seen;
    ASSERT_TRUE(engine.wait_for("bestmove", 5000, &seen));
    EXPECT_EQ(seen.back().substr(0, 13), std::string("bestmove ") + c.written);
    // The position sent before the stop is the one set up now.
    EXPECT_EQ(fen_line(reply(engine, {"d"})), other_fen);
    // The final line is one of the searched position: the castling and a legal reply there.
    ASSERT_GE(seen.size(), 2u);
    const std::string& last = seen[seen.size() - 2];
    const size_t pv = last.find(" pv ");
    ASSERT_NE(pv, std::string::npos) << last;
    const std::string line = last.substr(pv + 4);
    const std::string first_two = line.substr(0, line.find(' ', 5));
    const Lines check = reply(engine, {searched + " moves " + first_two});
    EXPECT_TRUE(check.empty()) << line << ": " << check[0];
  }
}

// One line, from the side to move's view: a position and its colour mirror print the same.
TEST(EvalCommand, OneLineAndTheMirrorAgrees) {
  EngineProcess engine;
  std::string banner;
  ASSERT_TRUE(engine.read_line(banner, 10000));
  EXPECT_EQ(reply(engine, {"position startpos", "eval"}), Lines{"info string static eval 0"});
  Lines a = reply(
      engine,
      {"position fen r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4", "eval"});
  Lines b = reply(
      engine,
      {"position fen rnbqk2r/pppp1ppp/5n2/2b1p3/4P3/2N2N2/PPPP1PPP/R1BQKB1R b KQkq - 4 4", "eval"});
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a, b);
  EXPECT_NE(a[0], "info string static eval 0");
}

}  // namespace
