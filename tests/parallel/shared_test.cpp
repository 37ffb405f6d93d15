// The shared block's node counts and message words, with this process playing the first
// process and, by switching its index, the children.
#include "parallel/shared.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "board/position.hpp"
#include "platform/process.hpp"
#include "support/engine_setup.hpp"

namespace {

class Shared_ : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { init_engine_for_tests(); }
  void SetUp() override {
    memset(shared_state.block, 0, sizeof(SharedBlock));
    clear_process_blocks();
    proc.process_index = 0;
    proc.process_count = 3;
    own_nodes = pos.nodes;
  }
  void TearDown() override {
    proc.process_index = 0;
    proc.process_count = 1;
    pos.nodes = own_nodes;
    shared_state.nodes_at_last_publish = own_nodes;
  }
  // Child `index`, whose counter now stands at `nodes`, publishes it.
  static void child_counts(int index, u64 nodes) {
    const u64 mine = pos.nodes;
    proc.process_index = index;
    pos.nodes = nodes;
    publish_nodes_and_read_messages();
    proc.process_index = 0;
    pos.nodes = mine;
  }
  u64 own_nodes = 0;
};

TEST_F(Shared_, SearchCountsEveryProcessSinceItsStart) {
  child_counts(1, 1000);  // counted in earlier searches: children never reset their counters
  child_counts(2, 500);
  reset_node_counters();
  EXPECT_EQ(shared_node_count(), 0);
  child_counts(1, 1300);
  child_counts(2, 520);
  pos.nodes = 50;
  EXPECT_EQ(shared_node_count(), 50 + 300 + 20);
  // The first process writes no slot: it is the only reader of the counts.
  shared_state.nodes_at_last_publish = 0;
  publish_nodes_and_read_messages();
  EXPECT_EQ(shared_state.block->node_slots[0].nodes, 0u);

  // A restart starts new children, whose counters begin at 0 again.
  clear_process_blocks();
  reset_node_counters();
  child_counts(1, 40);
  EXPECT_EQ(shared_node_count(), 40);
}

TEST_F(Shared_, AMessageIsTakenOnceAndLeavesTheOtherBits) {
  send_message(1, MSG_STOP | MSG_WAKE_UP);
  send_message(1, MSG_STOP);  // already set: nothing changes
  i32& flags = process_block(1).flags;
  EXPECT_EQ(flags, MSG_STOP | MSG_WAKE_UP);
  EXPECT_TRUE(take_message(flags, MSG_STOP));
  EXPECT_FALSE(take_message(flags, MSG_STOP));
  EXPECT_FALSE(take_message(flags, MSG_CUTOFF));
  EXPECT_EQ(flags, MSG_WAKE_UP);
}

}  // namespace
