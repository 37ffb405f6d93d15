// The searches' use of split points, in one process: with a second process declared, nodes of
// depth 10 and more open split points and the owner walks the deferred moves itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/makemove.hpp"
#include "board/notation.hpp"
#include "board/position.hpp"
#include "eval/evaluate.hpp"
#include "frontend/game.hpp"
#include "parallel/shared.hpp"
#include "parallel/split.hpp"
#include "platform/process.hpp"
#include "search/search.hpp"
#include "support/engine_process.hpp"
#include "support/engine_setup.hpp"
#include "support/simple_movegen.hpp"

namespace {

const char* const Middlegame =
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1B1PPP/R2QKB1R w KQ - 4 8";

// Marks every split point of process 0 unopened; returns how many were opened since.
struct SplitCensus {
  SplitCensus() {
    for (SplitPoint& sp : shared_state.block->process[0].split) sp.count = -1;
  }
  int opened() const {
    int n = 0;
    for (const SplitPoint& sp : shared_state.block->process[0].split) n += sp.count != -1;
    return n;
  }
};

TEST(SearchSplits, OnlyNodesOfDepthTenAndMoreOpenSplitPoints) {
  init_engine_for_tests();
  const int saved = proc.process_count;
  proc.process_count = 2;
  ASSERT_TRUE(splits_enabled());
  for (int depth : {8, 9}) {
    reset_game(1);
    ASSERT_TRUE(set_position(Middlegame));
    evaluate();
    SplitCensus census;
    search_zero_window<White>(1, depth, FLAG_PROBE_HASH);
    search_pv<White>(-50, 50, depth, 0);
    EXPECT_EQ(census.opened(), 0) << depth;
  }
  reset_game(1);
  ASSERT_TRUE(set_position(Middlegame));
  evaluate();
  SplitCensus census;
  // Without helpers the owner searches every deferred move itself and still finds a move.
  const int v = search_pv<White>(-MATE, MATE, 12, 0);
  EXPECT_GT(census.opened(), 0);
  EXPECT_GT(v, -MATE);
  EXPECT_LT(v, MATE);
  Move legal[256];
  const int n = simple_legal_moves(legal);
  bool found = false;
  for (int i = 0; i < n; i++) found |= legal[i] == cur().best_move;
  EXPECT_TRUE(found);
  for (const SplitPoint& sp : shared_state.block->process[0].split) EXPECT_EQ(sp.active, 0);
  proc.process_count = saved;
}

// Four processes search together and answer with a legal move.
TEST(SearchSplits, FourProcessesPlayALegalMove) {
  init_engine_for_tests();
  EngineProcess engine;
  ASSERT_TRUE(engine.wait_for("Velk"));
  engine.send("setoption name Threads value 4");
  engine.send(std::string("position fen ") + Middlegame);
  engine.send("go depth 14");
  std::vector<std::string> lines;
  ASSERT_TRUE(engine.wait_for("bestmove", 60000, &lines));
  const std::string best = lines.back().substr(9, lines.back().find(' ', 9) - 9);
  ASSERT_TRUE(set_position(Middlegame));
  Move legal[256];
  const int n = simple_legal_moves(legal);
  bool found = false;
  for (int i = 0; i < n; i++) found |= legal[i] == text_to_move(best.c_str());
  EXPECT_TRUE(found) << best;
  // The final line, just before bestmove, counts the nodes of all four processes.
  ASSERT_GE(lines.size(), 2u);
  const std::string& final_line = lines[lines.size() - 2];
  const size_t at = final_line.find(" nodes ");
  ASSERT_NE(at, std::string::npos) << final_line;
  EXPECT_GT(std::stoll(final_line.substr(at + 7)), 0);
}

}  // namespace
