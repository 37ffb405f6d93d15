#include <gtest/gtest.h>

#include <string>

#include "board/notation.hpp"
#include "board/position.hpp"
#include "eval/evaluate.hpp"
#include "frontend/go.hpp"
#include "frontend/options.hpp"
#include "frontend/output.hpp"
#include "search/control.hpp"
#include "search/margins.hpp"
#include "search/search.hpp"
#include "search/time_rules.hpp"
#include "support/engine_setup.hpp"

namespace {

class TimeControl : public ::testing::Test {
 protected:
  void SetUp() override {
    init_engine_for_tests();
    set_position(START_FEN);
    options.ponder_option = 0;
    options.cpu_time_option = 0;
    limits.time_bank = limits.bank_increment = 0x1FFFFFFF;
  }
};

TEST_F(TimeControl, LimitsFromTheGoLine) {
  struct Case {
    const char* line;
    int ponder_option;
    int unlimited, hard, soft, depth_limit;
  } cases[] = {
      {"go wtime 60000 btime 60000", 0, 0, 19666, 2440, 128},
      {"go wtime 1500", 0, 0, 250, 30, 128},
      {"go movetime 5000", 0, 0, 5000, 500000, 128},
      {"go movestogo 1 wtime 10000", 0, 0, 3000, 9000, 128},
      {"go depth 10", 0, 1, 0, 0, 22},
      {"go winc 100", 0, 0, 0, 0, 128},  // no clock: both limits 0
      {"go infinite", 0, 1, 0, 0, 128},
      {"go ponder wtime 60000", 0, 1, 19666, 2440, 128},
      {"go wtime 60000", 1, 0, 19666, 2928, 128},         // "Ponder" enlarges the soft limit
      {"go depth 5 wtime 60000", 0, 0, 19666, 2440, 12},  // a clock after depth keeps it timed
      {"go wtime 60000 depth 5", 0, 1, 19666, 2440, 12},
      {"go wtime junk", 0, 0, 0, 0, 128},
      // Clocks of days and more: computed in 64 bits, then held to bounds.
      {"go wtime 600000000 btime 600000000", 0, 0, 199999666, 21474836, 128},
      {"go wtime 600000000", 1, 0, 199999666, 21474836, 128},
      {"go wtime 5000000000", 0, 0, 357913607, 21474836, 128},  // clock held to 1073741823
      {"go wtime 60000 winc 5000000000", 0, 0, 19666, 59000, 128},
      {"go wtime -5000000000", 0, 0, 0, 0, 128},
      {"go movetime 600000000", 0, 0, 600000000, 21474836, 128},
      {"go movetime 5000000000", 0, 0, 1073741823, 21474836, 128},
      {"go movestogo 5000000000 wtime 600000000", 0, 0, 199999666, 21474836, 128},
      {"go depth 4294967297", 0, 1, 0, 0, 126},  // read saturating, then held to 62
      // "infinite" wins over a clock wherever it stands.
      {"go infinite wtime 60000", 0, 1, 19666, 2440, 128},
      {"go wtime 60000 infinite", 0, 1, 19666, 2440, 128},
      // A mate limit alone stops at 2N + 10 plies; any other limit of the line replaces that.
      {"go mate 4", 0, 1, 0, 0, 38},
      {"go mate 99", 0, 1, 0, 0, 126},
      {"go mate 4 wtime 60000", 0, 0, 19666, 2440, 128},
      {"go mate 4 depth 3", 0, 1, 0, 0, 8},
      {"go mate 4 nodes 1000", 0, 1, 0, 0, 128},
      {"go infinite mate 4", 0, 1, 0, 0, 128},
  };
  for (const Case& c : cases) {
    options.ponder_option = c.ponder_option;
    limits.time_bank = limits.bank_increment = 0x1FFFFFFF;
    parse_go(c.line);
    EXPECT_EQ(limits.time_unlimited, c.unlimited) << c.line;
    EXPECT_EQ(limits.hard_limit, c.hard) << c.line;
    EXPECT_EQ(limits.soft_limit, c.soft) << c.line;
    EXPECT_EQ(limits.depth_limit, c.depth_limit) << c.line;
  }
}

// The overhead comes off the clock and off each increment the plan counts on, and off a fixed
// move time, so that both limits leave it to the interface.
TEST_F(TimeControl, MoveOverheadComesOffEveryClock) {
  struct Case {
    const char* line;
    int overhead;
    int hard, soft;
  } cases[] = {
      {"go wtime 60000", 0, 19666, 2440},
      {"go wtime 60000", 100, 19633, 2317},  // clock 59900, 29 moves of -100
      {"go wtime 1500 winc 100", 0, 250, 150},
      {"go wtime 1500 winc 100", 100, 233, 28},  // clock 1400, no increment left
      {"go movetime 5000", 150, 4850, 485000},
      {"go movetime 100", 150, -50, -5000},  // past its time at once: the first check stops it
      {"go wtime 3000", 5000, 0, -6000},     // the whole clock is overhead
  };
  for (const Case& c : cases) {
    options.move_overhead_ms = c.overhead;
    limits.time_bank = limits.bank_increment = 0x1FFFFFFF;
    parse_go(c.line);
    EXPECT_EQ(limits.hard_limit, c.hard) << c.line << " overhead " << c.overhead;
    EXPECT_EQ(limits.soft_limit, c.soft) << c.line << " overhead " << c.overhead;
  }
  options.move_overhead_ms = DEFAULT_MOVE_OVERHEAD_MS;
}

// Ponder, infinite and limitless searches hold their result for "stop" or "ponderhit", whatever
// ends them; "ponderhit" puts the search on its clock and lets its result out.
TEST_F(TimeControl, SearchesThatWaitForStop) {
  const struct {
    const char* line;
    int until_stop;
  } cases[] = {
      {"go infinite", 1},
      {"go", 1},
      {"go searchmoves e2e4", 1},
      {"go ponder wtime 60000 btime 60000", 1},
      {"go infinite nodes 100", 1},
      {"go ponder nodes 100 mate 2 depth 3", 1},
      {"go nodes 100", 0},
      {"go depth 3", 0},
      {"go mate 2", 0},
      {"go wtime 60000", 0},
      {"go movetime 100", 0},
  };
  for (const auto& c : cases) {
    parse_go(c.line);
    EXPECT_EQ(limits.until_stop, c.until_stop) << c.line;
  }
  parse_go("go ponder wtime 60000");
  ponder_hit();
  EXPECT_EQ(limits.until_stop, 0);
  EXPECT_EQ(limits.time_unlimited, 0);
}

// A searchmoves list that names no legal move would leave nothing to search: it is dropped.
TEST_F(TimeControl, SearchMovesWithoutALegalMoveAreIgnored) {
  const struct {
    const char* fen;
    const char* go;
    int active;
  } cases[] = {
      {"8/P7/8/8/8/8/8/k6K w - - 0 1", "go depth 8 searchmoves a7a8", 0},  // no promotion piece
      {"8/P7/8/8/8/8/8/k6K w - - 0 1", "go depth 8 searchmoves a7a8r", 1},
      {START_FEN, "go searchmoves e2e5 e7e5 depth 2", 0},
      {START_FEN, "go searchmoves", 0},
      {START_FEN, "go searchmoves e2e5 g1f3", 1},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(set_position(c.fen));
    parse_go(c.go);
    EXPECT_EQ(limits.search_moves_active, c.active) << c.go;
    EXPECT_EQ(limits.search_moves_count > 0, c.active == 1) << c.go;
  }
  clear_search_limits();
}

TEST_F(TimeControl, SearchMovesAndTheTimeAccount) {
  parse_go("go searchmoves e2e4 d2d4 wtime 1000");
  EXPECT_EQ(limits.search_moves_active, 1);
  ASSERT_EQ(limits.search_moves_count, 2);
  EXPECT_EQ(limits.hard_limit, 166);
  EXPECT_EQ(limits.time_bank, 100);  // a tenth of the first clock
  options.cpu_time_option = 1;
  parse_go("go wtime 90000 winc 1000");
  EXPECT_EQ(limits.hard_limit, 16);  // the account's 100 ms, not the interface's clock
  options.cpu_time_option = 0;
  limits.time_bank = limits.bank_increment = 0x1FFFFFFF;
  parse_go("go wtime 5000000000 winc 5000000000");
  EXPECT_EQ(limits.time_bank, 107374182);
  EXPECT_EQ(limits.bank_increment, 107374182);
}

// The generators offer queen promotions only: under-promotions named by searchmoves are added
// to the root list after the moves the generators give, in square order, rook before bishop
// before knight.
TEST_F(TimeControl, SearchMovesOfUnderPromotionsMakeTheRootList) {
  struct Case {
    const char* go;
    const char* list;
  };
  const Case cases[] = {
      {"go searchmoves a7b8n a7a8r a7b8b a7a8b depth 1", "a7a8r a7a8b a7b8b a7b8n "},
      {"go searchmoves a7b8r a1b1 depth 1", "a1b1 a7b8r "},
      {"go searchmoves a7a8q a7b8n a7b8q depth 1", "a7b8q a7a8q a7b8n "},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(set_position("1n6/P6k/8/8/8/8/8/K7 w - - 0 1"));
    parse_go(c.go);
    evaluate();
    build_root_list();
    std::string list;
    char text[8];
    int count = 0;
    for (; root_result.root_list[count].move; count++) {
      move_to_text(Move(root_result.root_list[count].move), text);
      list += std::string(text) + " ";
    }
    EXPECT_EQ(list, c.list) << c.go;
    EXPECT_EQ(root_result.root_count, count) << c.go;
  }
  limits.search_moves_active = 0;
  limits.search_moves_count = 0;
}

TEST_F(TimeControl, TimeCheckRulesInOrder) {
  limits.time_unlimited = 0;
  limits.hard_limit = 3000;
  limits.soft_limit = 1000;
  limits.fixed_movetime = 0;
  auto flags = [](int drop, int changed, int low, int holds, int level) {
    signals.score_drop = drop, signals.best_move_changed = changed, signals.fail_low = low;
    signals.first_move_holds = holds, signals.singular_level = level;
  };
  flags(0, 0, 0, 0, 0);
  EXPECT_EQ(time_check(3001, 1), 1);  // over the hard limit: stop anywhere
  EXPECT_EQ(time_check(2999, 1), 0);  // inside the tree only the hard limit counts
  EXPECT_EQ(time_check(1501, 0), 1);  // half the hard limit between iterations
  flags(1, 0, 0, 0, 0);
  EXPECT_EQ(time_check(1400, 0), 0);  // a score drop ignores the soft limits
  flags(0, 1, 0, 0, 0);
  EXPECT_EQ(time_check(1001, 0), 1);  // past the soft limit
  EXPECT_EQ(time_check(900, 0), 0);   // the best move changed
  flags(0, 0, 0, 0, 0);
  EXPECT_EQ(time_check(701, 0), 1);
  EXPECT_EQ(time_check(699, 0), 0);
  flags(0, 0, 0, 1, 0);
  EXPECT_EQ(time_check(601, 0), 1);
  flags(0, 0, 0, 1, 1);
  EXPECT_EQ(time_check(301, 0), 1);
  EXPECT_EQ(time_check(299, 0), 0);
  flags(0, 0, 0, 1, 2);
  EXPECT_EQ(time_check(201, 0), 1);
  EXPECT_EQ(time_check(199, 0), 0);
  limits.fixed_movetime = 1;
  flags(0, 1, 0, 0, 0);
  EXPECT_EQ(time_check(1501, 0), 1);  // the soft limit still applies to movetime
  // The largest limits a go line can give.
  limits.fixed_movetime = 0;
  limits.hard_limit = 1073741823;
  limits.soft_limit = 21474836;
  flags(0, 0, 0, 0, 0);
  EXPECT_EQ(time_check(15032385, 0), 0);  // 70% of the soft limit, not more
  EXPECT_EQ(time_check(15032386, 0), 1);
  EXPECT_EQ(time_check(1073741823, 1), 0);
  EXPECT_EQ(time_check(1073741824, 1), 1);
  limits.time_unlimited = 1;
  EXPECT_EQ(time_check(100000, 1), 0);
}

// A proved mate ends a clocked search at once, between iterations and inside the tree; a
// movetime, an infinite or ponder search (no clock) keeps its time.
TEST_F(TimeControl, AProvedMateEndsAClockedSearch) {
  limits.hard_limit = 3000;
  limits.soft_limit = 1000;
  signals.score_drop = signals.best_move_changed = signals.fail_low = 0;
  signals.first_move_holds = 1, signals.singular_level = 0;
  const struct {
    int unlimited, movetime, proved, stop;
  } cases[] = {{0, 0, 1, 1}, {0, 0, 0, 0}, {0, 1, 1, 0}, {1, 0, 1, 0}};
  for (const auto& c : cases) {
    limits.time_unlimited = c.unlimited, limits.fixed_movetime = c.movetime,
    signals.mate_proved = c.proved;
    EXPECT_EQ(time_check(10, 0), c.stop) << c.unlimited << c.movetime << c.proved;
    EXPECT_EQ(time_check(10, 1), c.stop) << c.unlimited << c.movetime << c.proved;
  }
  signals.mate_proved = 0;
}

// The instant answer from the PV hash: the time a stored result stands for (its nodes at the
// last search's speed, at most that search's time) against the soft limit, or a share of it
// when the stored move stood alone; a few in a row and the engine searches again.
TEST_F(TimeControl, InstantMoveTimeFromAStoredResult) {
  const IterationSignals saved = signals;
  limits.time_unlimited = 0;
  limits.soft_limit = 1000;
  const int value = 10, no_exclusion = 0, alone = 10;  // singular_depth(20) is 10
  const struct {
    int depth, value, bound, exclusion_depth;
    i64 nodes;  // stored nodes: with nodes_per_ms 1024 below, the ms they stand for
    int unlimited, credit;
    bool play;
  } cases[] = {
      {20, value, value, no_exclusion, 500, 0, 500, false},     // less than the soft limit
      {20, value, value, no_exclusion, 5000, 0, 1000, true},    // capped at the last search's time
      {11, value, value, no_exclusion, 5000, 0, 0, false},      // too shallow
      {20, value - 1, value, no_exclusion, 5000, 0, 0, false},  // worse than the last search
      {20, value, value - 11, alone, 400, 0, 400, true},        // alone: 30% of the soft limit
      {20, value, value - 11, alone, 250, 0, 250, false},
      {20, value, value - 21, alone, 250, 0, 250, true},       // clearly alone: 20%
      {20, value, value - 21, alone - 1, 250, 0, 250, false},  // exclusion search too shallow
      {20, value, value, no_exclusion, 5000, 1, 1000, false},  // no clock: nothing is spent
  };
  for (const auto& c : cases) {
    signals.iteration_depth = 20, signals.iteration_time = 1000, signals.nodes_per_ms = 1024;
    signals.iteration_score = signals.last_root_score = value, signals.instant_moves = 0;
    limits.time_unlimited = c.unlimited;
    const InstantMoveTime t =
        instant_move_time(c.depth, c.value, c.bound, c.exclusion_depth, c.nodes);
    EXPECT_EQ(t.credit, c.credit) << c.depth << " " << c.bound << " " << c.nodes;
    EXPECT_EQ(t.play, c.play) << c.depth << " " << c.bound << " " << c.nodes;
  }
  // The last of INSTANT_MOVES_MAX in a row is searched, with no speed left to estimate from.
  limits.time_unlimited = 0;
  signals.instant_moves = search_detail::INSTANT_MOVES_MAX - 1;
  const InstantMoveTime last = instant_move_time(20, value, value, no_exclusion, 5000);
  EXPECT_FALSE(last.play);
  EXPECT_EQ(last.credit, 0);
  EXPECT_EQ(signals.nodes_per_ms, 0);
  signals = saved;
  limits.time_unlimited = 1;
}

// The rule itself: mate in N moves (2N - 1 plies) with an exact score at 2N + 6 plies or more.
TEST_F(TimeControl, MateProvedAtItsOwnLengthAndSixPliesMore) {
  using search_detail::mate_proved;
  const struct {
    int score, plies;
    bool proved;
  } cases[] = {
      {MATE - 1, 8, true},  {MATE - 1, 7, false},   {MATE - 9, 16, true},
      {MATE - 9, 15, false}, {1 - MATE, 60, false}, {TABLEBASE_WIN - 3, 60, false},
      {500, 60, false},
  };
  for (const auto& c : cases) EXPECT_EQ(mate_proved(c.score, c.plies), c.proved) << c.score;
}

TEST_F(TimeControl, ScoreText) {
  struct Case {
    int score;
    const char* text;
  } cases[] = {{32759, "mate 1"},   {32757, "mate 2"},     {-32758, "mate -1"}, {-32756, "mate -2"},
               {30000, "cp 30000"}, {-30000, "cp -30000"}, {0, "cp 0"},         {17, "cp 17"}};
  for (const Case& c : cases) {
    char text[16];
    score_text(c.score, text);
    EXPECT_STREQ(text, c.text) << c.score;
  }
}

}  // namespace
