// The batch analysis of op.epd and the bench command, through the engine binary.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/engine_process.hpp"

namespace {

using Lines = std::vector<std::string>;

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

class Batch : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velk-epd-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    std::remove((dir + "/op.epd").c_str());
    rmdir(dir.c_str());
  }
  void write_file(const Lines& lines) {
    std::ofstream out(dir + "/op.epd");
    for (const std::string& l : lines) out << l << "\n";
  }
  // Runs "epd N" with one process and returns its lines up to the one starting with `until`.
  // A search reads "isready" while it runs, so a readyok marks the end only of batches whose
  // positions need no search.
  Lines run_batch(int n, const char* until = "readyok", int timeout_ms = 30000) {
    EngineProcess engine({}, dir.c_str());
    engine.send("setoption name Threads value 1");
    engine.send("epd " + std::to_string(n));
    engine.send("isready");
    Lines seen;
    EXPECT_TRUE(engine.wait_for(until, timeout_ms, &seen));
    Lines out;
    for (const std::string& l : seen)
      if (starts_with(l, "Position") || l == "File not found" || l == "Empty file")
        out.push_back(l);
    return out;
  }
  std::string dir;
};

const char* const Middlegame = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1B1PPP/R2QKB1R w KQ -";
const char* const Stalemate = "7k/5Q2/6K1/8/8/8/8/8 b - -";

TEST_F(Batch, EachPositionGetsALineWithRunningAverages) {
  write_file({Middlegame, "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", "not a position",
              "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -"});
  Lines out = run_batch(150, "Position 3:");
  ASSERT_EQ(out.size(), 3u);
  int depth_sum = 0;
  for (int i = 0; i < 3; i++) {
    int number = 0, reached = 0, speed = 0;
    double mean = 0;
    ASSERT_EQ(sscanf(out[i].c_str(), "Position %d: %d [%lf, %d]", &number, &reached, &mean, &speed),
              4)
        << out[i];
    EXPECT_EQ(number, i + 1);  // the line that is not a position is not counted
    depth_sum += reached;
    EXPECT_NEAR(mean, double(depth_sum) / (i + 1), 1e-6) << out[i];
    EXPECT_GT(speed, 0);
    // C's %lf: six decimals.
    const size_t open = out[i].find('['), comma = out[i].find(',');
    EXPECT_EQ(comma - out[i].find('.', open), 7u) << out[i];
  }
}

TEST_F(Batch, MissingAndEmptyFiles) {
  EXPECT_EQ(run_batch(10), Lines{"File not found"});
  write_file({});
  EXPECT_EQ(run_batch(10), Lines{"Empty file"});
}

// Positions without a legal move finish every depth at once and write nothing; the 4000th
// position is the last one analysed.
TEST_F(Batch, StopsAfter4000Positions) {
  Lines lines(3999, Stalemate);
  lines.push_back(Middlegame);
  write_file(lines);
  Lines out = run_batch(20, "Position");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(starts_with(out[0], "Position 4000: ")) << out[0];
  lines.insert(lines.begin(), Stalemate);  // the middlegame is now the 4001st line
  write_file(lines);
  EXPECT_TRUE(run_batch(20).empty());
}

bool has_line(const Lines& lines, const char* prefix) {
  for (const std::string& l : lines)
    if (starts_with(l, prefix)) return true;
  return false;
}

// The batch searches every move whatever an earlier "searchmoves" asked for (e2e4 is no move
// of its position), and writes nothing of its searches; the searches after it write as always,
// their multi-PV lines included.
TEST_F(Batch, IgnoresAnEarlierSearchMovesListAndLeavesLaterSearchesWriting) {
  write_file({Middlegame});
  EngineProcess engine({}, dir.c_str());
  engine.send("setoption name Threads value 1");
  engine.send("go depth 2 searchmoves e2e4");
  ASSERT_TRUE(engine.wait_for("bestmove e2e4"));
  engine.send("epd 100");
  Lines seen;
  ASSERT_TRUE(engine.wait_for("Position 1:", 10000, &seen));
  EXPECT_EQ(seen.size(), 1u) << seen[0];

  engine.send("setoption name MultiPV value 3");
  engine.send("position startpos");
  engine.send("go depth 6");
  seen.clear();
  EXPECT_TRUE(engine.wait_for("bestmove", 10000, &seen));
  EXPECT_TRUE(has_line(seen, "info multipv 1 depth 6 "));
  EXPECT_TRUE(has_line(seen, "info multipv 3 "));
}

// A go read while the batch runs ends it after the position under search, and then searches
// with its lines and its bestmove.
TEST_F(Batch, AGoDuringTheBatchEndsItAndGetsItsBestmove) {
  write_file({Middlegame, Middlegame, Middlegame});
  EngineProcess engine({}, dir.c_str());
  engine.send("setoption name Threads value 1");
  engine.send("epd 3000");
  engine.send("go depth 3");
  Lines seen;
  EXPECT_TRUE(engine.wait_for("bestmove", 10000, &seen));
  for (const std::string& l : engine.drain(500)) seen.push_back(l);
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[0], "Velk 2.1 x64");
  EXPECT_TRUE(starts_with(seen[1], "Position 1:")) << seen[1];
  EXPECT_FALSE(has_line(seen, "Position 2:"));
  // The batch left its own result in the hash, which may give this search a deeper line at once.
  bool scored = false;
  for (const std::string& l : seen)
    scored |= starts_with(l, "info depth ") && l.find(" score ") != l.npos;
  EXPECT_TRUE(scored);
  EXPECT_TRUE(starts_with(seen.back(), "bestmove ")) << seen.back();
}

}  // namespace
