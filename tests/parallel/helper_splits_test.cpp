// Helpers that open split points of their own ("Split in helpers"), seen through the engine's
// shared block: who opened and joined split points, and that a stop closes all of them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "parallel/shared.hpp"
#include "platform/shm.hpp"
#include "support/engine_process.hpp"

namespace {

const char* const Middlegame =
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1B1PPP/R2QKB1R w KQ - 4 8";
constexpr int PROCESSES = 4;
// A helper runs at idle priority: on a processor that other work keeps busy it may wait seconds
// before it reads a stop and goes idle.
constexpr int IDLE_BOUND_MS = 10000;

// The engine's shared block, mapped into the test for reading.
struct BlockView {
  explicit BlockView(pid_t pid)
      : block(static_cast<SharedBlock*>(platform::shm_open_existing(
            region_name_of(REGION_SHARED, pid).c_str(), sizeof(SharedBlock)))) {}
  ~BlockView() {
    if (block) platform::shm_unmap(block, sizeof(SharedBlock));
  }
  BlockView(const BlockView&) = delete;
  BlockView& operator=(const BlockView&) = delete;

  // Split points of the helpers that were opened with deferred moves, and those that another
  // process joined. A region starts zeroed and a closed split point keeps its records.
  int helper_splits_opened() const { return count([](const SplitPoint& sp) { return sp.count; }); }
  int helper_splits_joined() const {
    return count([](const SplitPoint& sp) { return int(sp.helpers != 0); });
  }
  // Every process idle and every split point closed, within `ms`.
  bool all_closed_within(int ms) const {
    for (int t = 0; t <= ms; t += 10) {
      bool busy = false;
      for (int i = 0; i < PROCESSES; i++) {
        const ProcessBlock& p = block->process[i];
        busy |= __atomic_load_n(&p.active, __ATOMIC_ACQUIRE) != 0;
        for (const SplitPoint& sp : p.split) busy |= __atomic_load_n(&sp.active, __ATOMIC_ACQUIRE);
        busy |= (__atomic_load_n(&p.open_splits[0], __ATOMIC_ACQUIRE) |
                 __atomic_load_n(&p.open_splits[1], __ATOMIC_ACQUIRE)) != 0;
      }
      if (!busy) return true;
      usleep(10000);
    }
    return false;
  }

  // Split points of the first process that were opened with deferred moves.
  int first_process_splits_opened() const {
    int n = 0;
    for (const SplitPoint& sp : block->process[0].split) n += sp.count != 0;
    return n;
  }

  SharedBlock* block;

 private:
  template <class F>
  int count(F f) const {
    int n = 0;
    for (int i = 1; i < PROCESSES; i++)
      for (const SplitPoint& sp : block->process[i].split) n += f(sp) != 0;
    return n;
  }
};

void start(EngineProcess& engine, bool split_in_helpers) {
  expect_banner(engine);
  reply_to(engine, {"setoption name Threads value " + std::to_string(PROCESSES),
                    std::string("setoption name Split in helpers value ") +
                        (split_in_helpers ? "true" : "false"),
                    std::string("position fen ") + Middlegame});
}

// With the option on, helpers open split points in the moves they search and other helpers join
// them; with it off no helper ever opens one, as before the option. On a machine with fewer
// processors than processes the idle-priority helpers get little time, and one search may end
// before a helper has joined another's split point: the search is repeated, deeper, until one
// has (a slot reused by a later split point forgets who joined it, so each search is judged
// on its own).
TEST(HelperSplits, OpenedByHelpersOnlyWithTheOption) {
  for (bool on : {false, true}) {
    SCOPED_TRACE(on ? "on" : "off");
    EngineProcess engine;
    start(engine, on);
    BlockView view(engine.pid());
    ASSERT_TRUE(view.block);
    int opened = 0, joined = 0;
    for (int depth = 17; depth <= 21 && !(opened && joined); depth++) {
      engine.send("go depth " + std::to_string(depth));
      ASSERT_TRUE(engine.wait_for("bestmove", 120000));
      ASSERT_TRUE(view.all_closed_within(IDLE_BOUND_MS));
      opened = std::max(opened, view.helper_splits_opened());
      joined = std::max(joined, view.helper_splits_joined());
      if (!on) break;
    }
    if (on) {
      EXPECT_GT(opened, 0);
      EXPECT_GT(joined, 0);
    } else {
      EXPECT_EQ(opened, 0);
      EXPECT_EQ(joined, 0);
    }
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(10000), 0);
  }
}

// A stop in the middle of a deep search reaches every process under the first one's split
// points, however long the chain of owners: all of them go idle and close everything they
// opened, and the next search runs as usual.
TEST(HelperSplits, StopClosesTheSplitPointsOfEveryOwner) {
  EngineProcess engine;
  start(engine, true);
  BlockView view(engine.pid());
  ASSERT_TRUE(view.block);
  for (int round = 0; round < 3; round++) {
    engine.send("go infinite");
    // The first stop comes once helpers have split (a slow debug build takes a while to get
    // there), the others at set times.
    for (int t = 0; round == 0 && t < 300 && !view.helper_splits_opened(); t++) usleep(100000);
    usleep(useconds_t(400000 + 300000 * round));
    engine.send("stop");
    ASSERT_TRUE(engine.wait_for("bestmove", 5000)) << round;
    EXPECT_TRUE(view.all_closed_within(IDLE_BOUND_MS)) << round;
    EXPECT_GT(view.helper_splits_opened(), 0) << round;
  }
  engine.send("go depth 8");
  EXPECT_TRUE(engine.wait_for("bestmove", 30000));
  engine.send("quit");
  EXPECT_EQ(engine.wait_exit(10000), 0);
}

// When helpers split, a root of four pieces or fewer is searched by the first process alone (a
// helper's results can make such a tree grow a hundredfold); with five it splits, and with the
// option off the old rule splits them all.
TEST(HelperSplits, SmallEndgamesAreSearchedByTheFirstProcessAlone) {
  struct Case {
    const char* fen;
    bool on;
    bool splits;
  };
  const Case cases[] = {
      {"8/8/8/4k3/8/8/8/KQ6 w - - 0 1", true, false},
      {"4k3/8/8/8/8/8/3PP3/4K3 w - - 0 1", true, false},
      {"4k3/8/8/8/8/8/2PPP3/4K3 w - - 0 1", true, true},
      {"8/8/8/4k3/8/8/8/KR6 w - - 0 1", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fen) + (c.on ? " on" : " off"));
    EngineProcess engine;
    start(engine, c.on);
    BlockView view(engine.pid());
    ASSERT_TRUE(view.block);
    engine.send(std::string("position fen ") + c.fen);
    engine.send("go depth 16");
    ASSERT_TRUE(engine.wait_for("bestmove", 120000));
    EXPECT_EQ(view.first_process_splits_opened() > 0, c.splits);
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(10000), 0);
  }
}

}  // namespace
