// Split points driven in one process: the test plays the owner (process 0) and, by switching
// the process index, a helper, with a fake in place of the search's split-move routine.
#include "parallel/split.hpp"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "board/castling.hpp"
#include "board/makemove.hpp"
#include "board/notation.hpp"
#include "board/picker.hpp"
#include "board/position.hpp"
#include "parallel/hash.hpp"
#include "platform/process.hpp"
#include "support/engine_setup.hpp"

namespace {

struct FakeSearch {
  int calls;
  int score;  // returned when not stopped
  int last_move, last_depth, last_full_depth, last_extension, last_alpha, last_beta, last_pv;
  int last_side;
  u64 key_seen;  // position key at the helper's ply 0 during the search
  int ply_seen;
  void (*during)();  // runs inside the search (as the helper)
};
FakeSearch fake;

int fake_split_move(Color side, Move move, int depth, int full_depth, int extension, int alpha,
                    int beta, int pv_node) {
  fake.calls++;
  fake.last_side = side;
  fake.last_move = move.code();
  fake.last_depth = depth;
  fake.last_full_depth = full_depth;
  fake.last_extension = extension;
  fake.last_alpha = alpha;
  fake.last_beta = beta;
  fake.last_pv = pv_node;
  fake.key_seen = cur().key;
  fake.ply_seen = ply_index();
  if (fake.during) fake.during();
  return fake.score;
}

constexpr int PLY = 3;
constexpr int BETA = 40;

class Split_ : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { init_engine_for_tests(); }
  void SetUp() override {
    memset(shared_state.block, 0, sizeof(SharedBlock));
    fake = FakeSearch{};
    proc.process_index = 0;
    proc.process_count = 4;
    ASSERT_TRUE(set_position(START_FEN));
    for (const char* m : {"g1f3", "g8f6", "f3g1"}) play_move(text_to_move(m));
    ASSERT_EQ(ply_index(), PLY);
    set_active(0, 1);
    real_split_move = split_move_search;
    split_move_search = fake_split_move;
  }
  void TearDown() override {
    proc.process_index = 0;
    split_move_search = real_split_move;
  }
  SplitMoveSearch real_split_move = nullptr;

  static SplitPoint& sp(int ply = PLY) { return process_block(0).split[ply]; }

  // A zero-window split point at PLY with `count` deferred moves (distinct codes 100 + i).
  static void prepare(int count, int pv_node = 0, int alpha = BETA - 1, int depth = 12) {
    open_split(PLY, pv_node, alpha, BETA, depth, 0);
    for (int i = 0; i < count; i++)
      defer_move(PLY, Move(u16(100 + i)), depth - 2 - (i & 1), depth - 2, STAGE_QUIETS, i & 3);
    publish_split(PLY);
  }
  // One helper pass as process `index`; the owner's position is put back afterwards.
  static void as_helper(int index) {
    proc.process_index = index;
    helper_step(0);
    proc.process_index = 0;
  }
  static int next(SplitWalk& w, Move* move, int* alpha) {
    int depth, full, ext;
    return split_next(w, move, &depth, &full, &ext, alpha);
  }

  // The owner's walk of the split point at PLY, started: it has taken its first record.
  SplitWalk w{};
  Move move;
  int alpha = 0;
  void start_walk() {
    w = SplitWalk{PLY, 0, 0, 0, Move::none()};
    ASSERT_EQ(next(w, &move, &alpha), SPLIT_SEARCH);
  }
};

TEST_F(Split_, LayoutOffsetsInTheMappedBlock) {
  const char* base = reinterpret_cast<const char*>(shared_state.block);
  auto at = [&](const void* p) { return reinterpret_cast<const char*>(p) - base; };
  const ProcessBlock& b = shared_state.block->process[3];
  // 32-bit builds: shorter PlyState and saved context, less padding.
  const bool wide = sizeof(void*) == 8;
  const long block = wide ? 772128 : 745496, split = wide ? 6032 : 5824;
  const long splits_at = wide ? 32 : 24, snapshot_at = wide ? 3392 : 3192;
  const long date_at = wide ? 2636 : 2628;
  EXPECT_EQ(at(&b), 16 + 3 * block);
  EXPECT_EQ(at(&b.split[5].moves[7].state),
            16 + 3 * block + splits_at + 5 * split + 24 + 7 * 12 + 11);
  EXPECT_EQ(at(&b.split[5].snapshot.date),
            16 + 3 * block + splits_at + 5 * split + snapshot_at + date_at);
  EXPECT_EQ(at(&shared_state.block->process[63].split[127]) + split, wide ? 49416208 : 47711760);
}

TEST_F(Split_, OpenDeferPublishSaveTheNodeAndHoldTheLock) {
  pos.ply[PLY + 1].killer[0] = Move(u16(77));
  pos.ply[PLY + 5].killer[1] = Move(u16(99));
  hash.date = 9;
  prepare(3);
  const SplitPoint& s = sp();
  EXPECT_EQ(s.lock, 1);
  EXPECT_EQ(s.active, 1);
  EXPECT_EQ(process_block(0).open_splits[0], u64(1) << PLY);
  EXPECT_EQ(s.count, 3);
  EXPECT_EQ(s.moves[3].move, 0);
  EXPECT_EQ(s.moves[1].move, 101);
  EXPECT_EQ(s.moves[1].depth, 9);
  EXPECT_EQ(s.moves[1].full_depth, 10);
  EXPECT_EQ(s.moves[1].stage, 7);
  EXPECT_EQ(s.moves[1].extension, 1);
  EXPECT_EQ(s.alpha, BETA - 1);
  EXPECT_EQ(s.snapshot.ply_state.key, cur().key);
  EXPECT_EQ(memcmp(&s.snapshot.board, &pos.board, sizeof(Board)), 0);
  // Three reversible plies: four keys, oldest first, the node's own last.
  EXPECT_EQ(s.snapshot.key_count, 3);
  EXPECT_EQ(s.snapshot.keys[0], pos.key_history[pos.history_index - 3]);
  EXPECT_EQ(s.snapshot.keys[3], cur().key);
  EXPECT_EQ(s.snapshot.killers[0].first, 77);
  EXPECT_EQ(s.snapshot.killers[4].second, 99);
  EXPECT_EQ(s.snapshot.date, 9);
  release_lock(sp().lock);
}

TEST_F(Split_, HelperTakesTheNextFreeRecordAndReportsItsScore) {
  prepare(4);
  ASSERT_NO_FATAL_FAILURE(start_walk());
  EXPECT_EQ(move.code(), 100);
  EXPECT_EQ(sp().lock, 0);
  EXPECT_NE(process_block(1).flags & MSG_WAKE_UP, 0);  // the hand-out woke the others
  u64 node_key = cur().key;

  fake.score = 10;
  as_helper(1);
  ASSERT_EQ(fake.calls, 1);
  EXPECT_EQ(fake.last_move, 101);
  EXPECT_EQ(fake.last_depth, 9);
  EXPECT_EQ(fake.last_full_depth, 10);
  EXPECT_EQ(fake.last_beta, BETA);
  EXPECT_EQ(fake.last_side, Black);
  EXPECT_EQ(fake.key_seen, node_key);  // the node's position, as the helper's record 0
  EXPECT_EQ(fake.ply_seen, 0);
  EXPECT_EQ(pos.history_index, 3);
  const SplitMove& r = sp().moves[1];
  EXPECT_EQ(r.state, MOVE_TAKEN | MOVE_DONE);
  EXPECT_EQ(r.owner, 1);
  EXPECT_EQ(r.score, 10);
  EXPECT_EQ(sp().helpers, 2u);
  EXPECT_EQ(process_block(1).active, 0);
  EXPECT_EQ(sp().lock, 0);

  // The owner passes over the helper's result (below beta) and goes on with record 2.
  restore_snapshot(PLY);
  EXPECT_EQ(split_result(w, 5), 0);
  ASSERT_EQ(next(w, &move, &alpha), SPLIT_SEARCH);
  EXPECT_EQ(move.code(), 102);
}

TEST_F(Split_, HelperFailHighEndsTheNodeWhenTheWalkReachesIt) {
  // Later in the list: seen in the first pass.
  prepare(4);
  ASSERT_NO_FATAL_FAILURE(start_walk());
  fake.score = BETA + 7;
  as_helper(1);
  restore_snapshot(PLY);
  EXPECT_EQ(split_result(w, 0), 0);
  ASSERT_EQ(next(w, &move, &alpha), SPLIT_CUTOFF);
  EXPECT_EQ(move.code(), 101);
  EXPECT_EQ(alpha, BETA + 7);
  EXPECT_EQ(sp().active, 0);
  EXPECT_EQ(sp().finished, 1);
  EXPECT_EQ(sp().lock, 0);
  EXPECT_EQ(process_block(0).open_splits[0], 0u);
}

// The owner does not finish the move it is on: its next message check sends it back to the
// split node, which fails high with the helper's move.
TEST_F(Split_, HelperFailHighSendsTheOwnerBackToTheSplitNode) {
  prepare(4);
  const u64 node_key = cur().key;
  ASSERT_NO_FATAL_FAILURE(start_walk());  // the owner's record 0
  fake.score = BETA;  // reaching beta is enough: the owner need not search on
  as_helper(1);
  restore_snapshot(PLY);
  EXPECT_NE(process_block(0).flags & MSG_CUTOFF, 0);
  play_move(text_to_move("f6g8"));  // the owner is below the node
  static volatile int landed;
  landed = 0;
  if (setjmp(split_resume(PLY)) == 0) {
    helper_step(1);
    FAIL() << "the owner was not sent back";
  }
  landed = 1;
  EXPECT_EQ(landed, 1);
  EXPECT_EQ(resume_at_split(PLY).code(), 101);
  EXPECT_EQ(ply_index(), PLY);
  EXPECT_EQ(cur().key, node_key);
  EXPECT_EQ(sp().active, 0);
  EXPECT_EQ(sp().finished, 1);
  EXPECT_EQ(sp().lock, 0);
}

// Helper 1 searches a record of the first process's split point and opens one of its own there,
// deeper (so worth more to join); helper 2 then looks for work.
struct NestedSplit {
  int may_split = -1;   // splits_enabled() in helper 1's search
  int chosen = -1, owner = -1, record = -1;  // helper 2's choice
  int cutoff_to_0 = -1, cutoff_to_1 = -1;    // after helper 2 joined and failed high
};
NestedSplit nested;

void helper_one_splits() {
  if (fake.calls > 1) return;  // helper 2's search
  nested.may_split = splits_enabled();
  constexpr int HELPER_PLY = 2;
  open_split(HELPER_PLY, 0, BETA - 1, BETA, 16, 0);
  for (int i = 0; i < 4; i++) defer_move(HELPER_PLY, Move(u16(200 + i)), 14, 14, STAGE_QUIETS, 0);
  publish_split(HELPER_PLY);
  release_lock(process_block(1).split[HELPER_PLY].lock);
  proc.process_index = 2;
  nested.chosen = choose_split(&nested.owner, &nested.record);
  if (nested.owner == 1) {
    fake.score = BETA + 1;  // helper 2's move fails high
    helper_step(0);
    nested.cutoff_to_0 = process_block(0).flags & MSG_CUTOFF;
    nested.cutoff_to_1 = process_block(1).flags & MSG_CUTOFF;
  }
  proc.process_index = 1;
  close_split(HELPER_PLY, 0);
  fake.score = 0;  // helper 1's own result
}

// Under the new rule the helper may split, the next helper joins the helper's deeper split point
// and reports its fail high to that helper, not to the first process.
TEST_F(Split_, HelpersJoinAHelpersSplitPointUnderTheNewRule) {
  shared_state.block->split_in_helpers = 1;
  nested = NestedSplit{};
  prepare(5);
  ASSERT_NO_FATAL_FAILURE(start_walk());
  fake.during = helper_one_splits;
  as_helper(1);
  EXPECT_EQ(nested.may_split, 1);
  EXPECT_EQ(nested.chosen, 2);
  EXPECT_EQ(nested.owner, 1);
  EXPECT_EQ(nested.record, 1);
  EXPECT_EQ(fake.calls, 2);
  EXPECT_EQ(process_block(1).split[2].moves[1].owner, 2);
  EXPECT_EQ(nested.cutoff_to_0, 0);
  EXPECT_NE(nested.cutoff_to_1, 0);
  EXPECT_FALSE(splits_enabled() && proc.process_index != 0);
  // Helper 1's own record is back with the first process, done.
  EXPECT_EQ(sp().moves[1].state, MOVE_TAKEN | MOVE_DONE);
  EXPECT_EQ(process_block(1).open_splits[0], 0u);
}

// The old rule: the helper may not split, and a split point in a helper's block (which it would
// never open) is not looked at.
TEST_F(Split_, HelpersLookOnlyAtTheFirstProcessUnderTheOldRule) {
  shared_state.block->split_in_helpers = 0;
  nested = NestedSplit{};
  prepare(5);
  ASSERT_NO_FATAL_FAILURE(start_walk());
  fake.during = helper_one_splits;
  as_helper(1);
  EXPECT_EQ(nested.may_split, 0);
  EXPECT_EQ(nested.chosen, PLY);
  EXPECT_EQ(nested.owner, 0);
  EXPECT_EQ(fake.calls, 1);
}

// A helper's fail high on a record the walk has passed raises the split point's alpha to beta or
// more before the owner hears of it: no move is handed out with that empty window any more, not
// to a helper and not to the owner, whose walk ends the node with the helper's move.
// A helper's result at or above beta settles the node, a PV node (window (10, BETA)) and a
// zero-window one alike: no helper joins it any more, and the owner's next step ends it, even
// before its walk comes back to that record.
TEST_F(Split_, SettledSplitPointHandsOutNoMoreMoves) {
  for (int pv_node : {1, 0}) {
    SCOPED_TRACE(pv_node ? "PV node" : "zero-window node");
    if (!pv_node) {  // a fresh fixture for the second case; TearDown puts the real search back
      TearDown();
      SetUp();
    }
    prepare(6, pv_node, pv_node ? 10 : BETA - 1);
    ASSERT_NO_FATAL_FAILURE(start_walk());
    as_helper(1);  // helper 1 takes record 1 ...
    restore_snapshot(PLY);
    EXPECT_EQ(split_result(w, 0), 0);
    ASSERT_EQ(next(w, &move, &alpha), SPLIT_SEARCH);
    ASSERT_EQ(move.code(), 102);
    // ... and its result arrives only now, as helper_step writes it.
    SplitMove& r = sp().moves[1];
    r.state = MOVE_TAKEN | MOVE_DONE;
    r.score = BETA + 5;
    sp().alpha = BETA + 5;
    sp().best_move = r.move;
    set_active(1, 1);
    fake.calls = 0;
    as_helper(2);
    EXPECT_EQ(fake.calls, 0);
    int owner = -1, record = -1;
    EXPECT_EQ(choose_split(&owner, &record), 0);
    EXPECT_EQ(split_result(w, 0), 0);
    ASSERT_EQ(next(w, &move, &alpha), SPLIT_CUTOFF);
    EXPECT_EQ(move.code(), 101);
    EXPECT_EQ(alpha, BETA + 5);
    EXPECT_EQ(sp().finished, 1);
    EXPECT_EQ(sp().lock, 0);
  }
}

TEST_F(Split_, CutoffMessageWithoutASettledSplitPointChangesNothing) {
  prepare(4);
  ASSERT_NO_FATAL_FAILURE(start_walk());
  fake.score = BETA - 5;  // below beta: no cutoff
  as_helper(1);
  restore_snapshot(PLY);
  send_message(0, MSG_CUTOFF);
  helper_step(1);  // returns: nothing settled
  EXPECT_EQ(ply_index(), PLY);
  EXPECT_EQ(sp().active, 1);
  EXPECT_EQ(process_block(0).flags & MSG_CUTOFF, 0);
  EXPECT_EQ(split_result(w, 0), 0);
}

TEST_F(Split_, HelperFailHighOnAnEarlierRecordEndsTheNodeAtTheOwnersNextStep) {
  prepare(4);
  ASSERT_NO_FATAL_FAILURE(start_walk());  // record 0
  EXPECT_EQ(split_result(w, 0), 0);
  ASSERT_EQ(next(w, &move, &alpha), SPLIT_SEARCH);  // record 1, position 1
  // The helper joins at record 2 and, while it searches, the owner finishes record 1, passes
  // over record 2 and starts record 3.
  static SplitWalk* walk;
  walk = &w;
  fake.score = BETA;
  fake.during = [] {
    proc.process_index = 0;
    Move m;
    int a;
    EXPECT_EQ(split_result(*walk, 0), 0);
    EXPECT_EQ(next(*walk, &m, &a), SPLIT_SEARCH);
    EXPECT_EQ(m.code(), 103);
    proc.process_index = 1;
  };
  as_helper(1);
  EXPECT_EQ(fake.last_move, 102);
  restore_snapshot(PLY);
  EXPECT_EQ(split_result(w, 0), 0);
  ASSERT_EQ(next(w, &move, &alpha), SPLIT_CUTOFF);
  EXPECT_EQ(move.code(), 102);
  EXPECT_EQ(w.pass, 0);  // at once, not when a second pass comes back to record 2
}

TEST_F(Split_, OwnerTakesOverAStoppedHelpersRecordInTheSecondPass) {
  prepare(3);
  ASSERT_NO_FATAL_FAILURE(start_walk());  // record 0
  // The helper takes record 1; during its search the owner finishes record 0, searches record
  // 2 and in its second pass takes record 1 back, which stops the helper.
  static SplitWalk* walk;
  walk = &w;
  fake.score = BETA + 100;
  fake.during = [] {
    proc.process_index = 0;
    Move m;
    int a;
    EXPECT_EQ(split_result(*walk, 0), 0);
    EXPECT_EQ(next(*walk, &m, &a), SPLIT_SEARCH);
    EXPECT_EQ(m.code(), 102);
    EXPECT_EQ(split_result(*walk, 1), 0);
    EXPECT_EQ(next(*walk, &m, &a), SPLIT_SEARCH);
    EXPECT_EQ(m.code(), 101);
    EXPECT_EQ(walk->pass, 1);
    EXPECT_NE(process_block(1).flags & MSG_STOP, 0);
    proc.process_index = 1;
  };
  as_helper(1);
  // The stopped helper wrote nothing and consumed its stop signal.
  EXPECT_EQ(sp().moves[1].state, MOVE_TAKEN);
  EXPECT_EQ(sp().moves[1].score, 0);
  EXPECT_EQ(process_block(1).flags & MSG_STOP, 0);
  EXPECT_EQ(process_block(1).active, 0);
  EXPECT_EQ(sp().lock, 0);
  restore_snapshot(PLY);
  EXPECT_EQ(split_result(w, 2), 0);
  ASSERT_EQ(next(w, &move, &alpha), SPLIT_DONE);
  EXPECT_EQ(sp().finished, 1);
  EXPECT_EQ(sp().lock, 0);
}

// A record the owner took back is the owner's: closing the split point while the owner searches
// it must not stop the helper again, in the move it took since.
TEST_F(Split_, RecordTakenBackIsNotStoppedAgainWhenTheSplitPointCloses) {
  prepare(3);
  ASSERT_NO_FATAL_FAILURE(start_walk());  // record 0
  static SplitWalk* walk;
  walk = &w;
  fake.during = [] {
    proc.process_index = 0;
    Move m;
    int a;
    EXPECT_EQ(split_result(*walk, 0), 0);
    EXPECT_EQ(next(*walk, &m, &a), SPLIT_SEARCH);  // record 2
    EXPECT_EQ(split_result(*walk, 0), 0);
    EXPECT_EQ(next(*walk, &m, &a), SPLIT_SEARCH);  // record 1, taken back
    EXPECT_EQ(m.code(), 101);
    proc.process_index = 1;
  };
  as_helper(1);
  ASSERT_EQ(process_block(1).flags & MSG_STOP, 0);  // the helper took its stop
  // A cutoff above (or an abort) closes the split point while the owner searches record 1.
  close_split(PLY, 0);
  EXPECT_EQ(process_block(1).flags & MSG_STOP, 0);
  EXPECT_EQ(sp().finished, 1);
}

TEST_F(Split_, StopSignalAbortsTheHelpersSearchAndLeavesTheRecordTaken) {
  prepare(3);
  ASSERT_NO_FATAL_FAILURE(start_walk());
  static u64 counted;
  fake.during = [] {
    EXPECT_EQ(process_block(1).active, 1);
    send_message(1, MSG_STOP);
    pos.nodes = counted = shared_state.nodes_at_last_publish + 20;
    publish_nodes_and_read_messages();  // jumps out of the search
    ADD_FAILURE() << "the stop signal did not end the search";
  };
  as_helper(1);
  EXPECT_EQ(sp().moves[1].state, MOVE_TAKEN);
  EXPECT_EQ(process_block(1).active, 0);
  // The stopped search's nodes were published before the jump.
  EXPECT_EQ(shared_state.block->node_slots[1].nodes, counted);
  // In the second pass the owner searches it.
  restore_snapshot(PLY);
  EXPECT_EQ(split_result(w, 0), 0);
  ASSERT_EQ(next(w, &move, &alpha), SPLIT_SEARCH);
  EXPECT_EQ(move.code(), 102);
  EXPECT_EQ(split_result(w, 0), 0);
  ASSERT_EQ(next(w, &move, &alpha), SPLIT_SEARCH);
  EXPECT_EQ(move.code(), 101);
  EXPECT_EQ(split_result(w, BETA), 1);  // the owner's own fail-high
  EXPECT_EQ(sp().finished, 1);
  EXPECT_EQ(sp().lock, 0);
}

TEST_F(Split_, PvNodeResultsRaiseAlphaAndBestMove) {
  prepare(3, 1, 10);
  split_raise_alpha(PLY, 15);
  split_raise_alpha(PLY, 12);
  EXPECT_EQ(sp().alpha, 15);
  ASSERT_NO_FATAL_FAILURE(start_walk());
  EXPECT_EQ(alpha, 15);
  fake.score = 25;  // the helper's result raises the shared alpha
  as_helper(1);
  EXPECT_EQ(fake.last_alpha, 15);
  EXPECT_EQ(fake.last_pv, 1);
  EXPECT_EQ(sp().alpha, 25);
  EXPECT_EQ(sp().best_move, 101);
  restore_snapshot(PLY);
  EXPECT_EQ(split_result(w, 20), 0);  // above what the owner read, below the helper's
  EXPECT_EQ(sp().alpha, 25);
  ASSERT_EQ(next(w, &move, &alpha), SPLIT_SEARCH);
  EXPECT_EQ(alpha, 25);
  EXPECT_EQ(split_result(w, 30), 0);
  EXPECT_EQ(sp().alpha, 30);
  EXPECT_EQ(sp().best_move, 102);
  ASSERT_EQ(next(w, &move, &alpha), SPLIT_DONE);
}

// A helper searches from the split node as its record 0, so it counts mates and tablebase
// results from there: it gets the window in that form and its result goes back to the owner's
// count from its root (PLY plies further), as the owner's own search would have scored it.
TEST_F(Split_, HelperCountsMatesFromTheSplitNode) {
  struct Case {
    int pv_node, alpha, beta;
    int seen_alpha, seen_beta;  // the window the helper searches
    int found, reported;        // its result, and the record's score
  } cases[] = {
      {1, MATE - 20, MATE, MATE - 17, MATE, MATE - 9, MATE - 12},  // mates at root ply 12
      {0, 11 - MATE, 12 - MATE, 8 - MATE, 9 - MATE, 5 - MATE, 8 - MATE},
      {1, 0, 100, 0, 100, TABLEBASE_WIN - 4, TABLEBASE_WIN - 7},
      {0, BETA - 1, BETA, BETA - 1, BETA, 10, 10},
  };
  for (const Case& c : cases) {
    memset(shared_state.block->process, 0, sizeof(ProcessBlock) * 2);
    set_active(0, 1);
    fake = FakeSearch{};
    open_split(PLY, c.pv_node, c.alpha, c.beta, 12, 0);
    for (int i = 0; i < 3; i++) defer_move(PLY, Move(u16(100 + i)), 10, 10, STAGE_QUIETS, 0);
    publish_split(PLY);
    ASSERT_NO_FATAL_FAILURE(start_walk());
    fake.score = c.found;
    as_helper(1);
    restore_snapshot(PLY);
    ASSERT_EQ(fake.calls, 1);
    if (c.pv_node) {
      EXPECT_EQ(fake.last_alpha, c.seen_alpha) << c.found;
    }
    EXPECT_EQ(fake.last_beta, c.seen_beta) << c.found;
    EXPECT_EQ(sp().moves[1].score, c.reported) << c.found;
    if (c.pv_node) {
      EXPECT_EQ(sp().alpha, c.reported) << c.found;
    }
    close_split(PLY, 0);
  }
}

// A helper's raise that lands after the owner's last hand-out still reaches the node: the walk
// ends with the split point's alpha and the helper's move.
SplitWalk* late_walk;
void owner_finishes_its_records() {
  proc.process_index = 0;
  Move move;
  int alpha, depth, full, ext;
  EXPECT_EQ(split_result(*late_walk, 12), 0);  // record 0
  EXPECT_EQ(split_next(*late_walk, &move, &depth, &full, &ext, &alpha), SPLIT_SEARCH);
  EXPECT_EQ(move.code(), 102);  // the last record is handed out before the helper's result is in
  EXPECT_EQ(alpha, 12);  // the owner's own raise
  EXPECT_EQ(late_walk->best_move.code(), 100);
  proc.process_index = 1;
}

TEST_F(Split_, PvNodeTakesAHelpersLateRaiseAtTheEnd) {
  prepare(3, 1, 10);
  ASSERT_NO_FATAL_FAILURE(start_walk());
  late_walk = &w;
  fake.during = owner_finishes_its_records;
  fake.score = 25;
  as_helper(1);  // record 1, finished while the owner searches the last record
  restore_snapshot(PLY);
  EXPECT_EQ(sp().alpha, 25);
  EXPECT_EQ(split_result(w, 14), 0);
  ASSERT_EQ(next(w, &move, &alpha), SPLIT_DONE);
  EXPECT_EQ(alpha, 25);
  EXPECT_EQ(w.best_move.code(), 101);

  // A raise before a hand-out comes with its move as well.
  prepare(4, 1, 10);
  ASSERT_NO_FATAL_FAILURE(start_walk());
  fake = FakeSearch{};
  fake.score = 30;
  as_helper(1);
  restore_snapshot(PLY);
  EXPECT_EQ(split_result(w, 11), 0);
  ASSERT_EQ(next(w, &move, &alpha), SPLIT_SEARCH);
  EXPECT_EQ(alpha, 30);
  EXPECT_EQ(w.best_move.code(), 101);
}

TEST_F(Split_, CloseStopsHelpersStillSearchingAndCancelStartsAtItsPly) {
  prepare(4);
  sp().moves[2].state = MOVE_TAKEN;
  sp().moves[2].owner = 2;
  sp().moves[3].state = MOVE_TAKEN | MOVE_DONE;
  sp().moves[3].owner = 3;
  sp().moves[0].state = MOVE_TAKEN;  // the owner's own
  release_lock(sp().lock);
  open_split(7, 0, 0, 1, 12, 0);
  defer_move(7, Move(u16(5)), 10, 10, STAGE_QUIETS, 0);
  publish_split(7);
  release_lock(sp(7).lock);

  cancel_splits(PLY + 1);
  EXPECT_EQ(sp(7).finished, 1);
  EXPECT_EQ(sp().active, 1);
  EXPECT_EQ(process_block(0).open_splits[0], u64(1) << PLY);

  close_split(PLY, 0);
  EXPECT_NE(process_block(2).flags & MSG_STOP, 0);
  EXPECT_EQ(process_block(3).flags & MSG_STOP, 0);
  EXPECT_EQ(process_block(0).flags & MSG_STOP, 0);
  EXPECT_EQ(sp().finished, 1);
  EXPECT_EQ(process_block(0).open_splits[0], 0u);
  EXPECT_EQ(sp().lock, 0);
}

// How a helper ranks the split points it could join, at record k of a node whose owner is at
// `position`.
TEST_F(Split_, MeritPrefersUnhelpedDeepNodesAndRecordsCloseToTheOwner) {
  struct Join {
    int position, k, depth, hash_move_extension, helpers;
  };
  struct Case {
    const char* why;
    Join better, worse;
  } cases[] = {
      {"deeper", {0, 1, 16, 0, 0}, {0, 1, 12, 0, 0}},
      {"deeper, both helped already", {0, 1, 16, 0, 2}, {0, 1, 12, 0, 2}},
      {"an extended hash move counts as depth", {0, 1, 12, 1, 0}, {0, 1, 12, 0, 0}},
      {"nobody helps it yet, though shallower", {0, 1, 8, 0, 0}, {0, 1, 18, 0, 2}},
      {"no taken records between the owner and it", {3, 4, 12, 0, 0}, {3, 7, 12, 0, 0}},
      {"the owner is further down its list", {6, 7, 12, 0, 0}, {1, 2, 12, 0, 0}},
  };
  auto merit = [](const Join& j) {
    return split_merit(j.position, j.k, j.depth, j.hash_move_extension, j.helpers);
  };
  for (const Case& c : cases) {
    EXPECT_GT(merit(c.better), merit(c.worse)) << c.why;
    EXPECT_GT(merit(c.worse), 0) << c.why;  // choose_split takes only positive merits
  }
}

TEST_F(Split_, ChoiceOfSplitPoint) {
  auto make = [](int ply, int count, int depth, int position) {
    SplitPoint& s = process_block(0).split[ply];
    open_split(ply, 0, 0, 1, depth, 0);
    for (int i = 0; i < count; i++) defer_move(ply, Move(u16(1 + i)), depth - 2, depth - 2, STAGE_QUIETS, 0);
    publish_split(ply);
    s.position = position;
    for (int i = 0; i <= position; i++) s.moves[i].state = MOVE_TAKEN;
    release_lock(s.lock);
  };
  int o = -1, k = -1;
  make(2, 4, 12, 0);
  make(5, 4, 16, 0);
  EXPECT_EQ(choose_split(&o, &k), 5);  // deeper wins
  EXPECT_EQ(k, 1);
  process_block(0).split[5].helpers = 2;  // joined already: the unhelped one comes first
  EXPECT_EQ(choose_split(&o, &k), 2);

  // One free record left (k = count - 1) is not joined; neither is a locked split point.
  memset(shared_state.block, 0, sizeof(SharedBlock));
  make(4, 3, 12, 1);
  EXPECT_EQ(choose_split(&o, &k), 0);
  make(6, 3, 12, 0);
  EXPECT_EQ(choose_split(&o, &k), 6);
  process_block(0).split[6].moves[1].state = MOVE_TAKEN;  // k moves on to the last record
  EXPECT_EQ(choose_split(&o, &k), 0);
  make(8, 5, 12, 0);
  process_block(0).split[8].lock = 1;
  EXPECT_EQ(choose_split(&o, &k), 0);

  // Plies 64 and above and split point 0 are never offered.
  memset(shared_state.block, 0, sizeof(SharedBlock));
  make(0, 5, 12, 0);
  make(64, 5, 12, 0);
  make(100, 5, 12, 0);
  EXPECT_EQ(choose_split(&o, &k), 0);
  EXPECT_EQ(process_block(0).open_splits[1], (u64(1) << 0) | (u64(1) << 36));
  cancel_splits(0);
  EXPECT_EQ(process_block(0).open_splits[1], 0u);
}

TEST_F(Split_, HelpersWaitForTheOwnerAndForSmallerIndices) {
  prepare(5);
  ASSERT_NO_FATAL_FAILURE(start_walk());
  set_active(0, 0);
  as_helper(1);  // owner idle: nothing taken
  EXPECT_EQ(fake.calls, 0);
  set_active(0, 1);
  set_active(1, 0);
  set_active(2, 1);
  as_helper(3);  // helper 1 is idle: helper 3 does not look
  EXPECT_EQ(fake.calls, 0);
  set_active(1, 1);
  set_active(2, 0);
  as_helper(2);  // helper 1 is busy: helper 2 joins
  EXPECT_EQ(fake.calls, 1);
  EXPECT_EQ(sp().moves[1].owner, 2);
}

TEST_F(Split_, StaleStopIsDroppedAndDoesNotTakeWork) {
  prepare(4);
  ASSERT_NO_FATAL_FAILURE(start_walk());
  send_message(1, MSG_STOP);
  as_helper(1);  // the first step clears it outside a search; the helper then joins
  EXPECT_EQ(fake.calls, 1);
  EXPECT_EQ(process_block(1).flags & MSG_STOP, 0);
}

TEST_F(Split_, QuitFlagEndsAChild) {
  send_message(2, MSG_QUIT);
  EXPECT_EXIT(
      {
        proc.process_index = 2;
        helper_step(0);
        std::exit(3);
      },
      ::testing::ExitedWithCode(0), "");
}

// A helper castles with the files of the owner's game, whatever game it had before.
CastlingFiles files_in_search;

TEST_F(Split_, HelperSearchesWithTheOwnersCastlingFiles) {
  ASSERT_TRUE(set_position("nr4kr/pppppppp/8/8/8/8/PPPPPPPP/NR4KR w HBhb - 0 1"));
  for (const char* m : {"a1b3", "a8b6", "b3a1"}) play_move(text_to_move(m));
  const CastlingFiles owner = castling.files;
  ASSERT_FALSE(castling.standard);
  prepare(4);
  ASSERT_NO_FATAL_FAILURE(start_walk());
  set_castling_files(STANDARD_CASTLING_FILES);
  fake.during = [] { files_in_search = castling.files; };
  as_helper(1);
  ASSERT_EQ(fake.calls, 1);
  EXPECT_EQ(memcmp(&files_in_search, &owner, sizeof owner), 0);
}

TEST_F(Split_, SnapshotRestoreBringsBackTheNode) {
  cur().list_cursor = cur().moves + 5;
  open_split(PLY, 0, 0, 1, 12, 0);
  Board board = pos.board;
  u64 key = cur().key;
  int index = pos.history_index;
  play_move(text_to_move("e7e5"));  // Black is to move at PLY
  play_move(text_to_move("e2e4"));
  restore_snapshot(PLY);
  EXPECT_EQ(ply_index(), PLY);
  EXPECT_EQ(cur().key, key);
  EXPECT_EQ(memcmp(&pos.board, &board, sizeof board), 0);
  EXPECT_EQ(pos.history_index, index);
  EXPECT_EQ(cur().list_cursor, cur().moves + 5);
}

}  // namespace
