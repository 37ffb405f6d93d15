#include "frontend/options.hpp"

#include <gtest/gtest.h>

#include <string>

#include "frontend/uci.hpp"
#include "platform/process.hpp"
#include "search/control.hpp"

namespace {

// Every value an option sets: the front end's own and the search's settings.
struct OptionValues {
  Options front_end;
  SearchSettings search;
};

struct OptionCase {
  std::string line;  // may hold text after a NUL that must never be read
  OptionAction action;
  void (*change)(OptionValues&);  // how the values differ from their start values afterwards
  int stop_requested = 0;
  int searching = 0;
};

void no_change(OptionValues&) {}

const OptionCase CASES[] = {
    {"setoption name Hash value 100", OptionAction::restart,
     [](OptionValues& o) { o.front_end.hash_entries = 4194304; }},
    {"setoption name Hash value 0", OptionAction::restart,
     [](OptionValues& o) { o.front_end.hash_entries = 65536; }},
    {"setoption name Hash value -5", OptionAction::restart,
     [](OptionValues& o) { o.front_end.hash_entries = 65536; }},
    {"setoption name Hash value abc", OptionAction::restart,
     [](OptionValues& o) { o.front_end.hash_entries = 65536; }},
    // Clamped to the build's maximum: 65536 MiB, or 1024 MiB in a 32-bit build.
    {"setoption name Hash value 100000", OptionAction::restart,
     [](OptionValues& o) { o.front_end.hash_entries = i64(HASH_MAX_MIB) << 16; }},
    // The current size (16 MiB) neither restarts nor clears anything.
    {"setoption name Hash value 16", OptionAction::none, no_change},
    {"setoption name Hash value 31", OptionAction::none, no_change},
    // While a search runs Hash is passed over, but the words after it still count.
    {"setoption name Hash value 64 MultiPV value 2", OptionAction::none,
     [](OptionValues& o) { o.search.multi_pv = 2; }, 1, 1},
    // A value past the end of a short line is empty, whatever follows in memory.
    {std::string("setoption name Hash\0value 64", 28), OptionAction::restart,
     [](OptionValues& o) { o.front_end.hash_entries = 65536; }},
    {std::string("setoption name Ponder\0value true", 32), OptionAction::none, no_change},

    {"setoption name Threads value 40", OptionAction::restart,
     [](OptionValues& o) { o.front_end.requested_processes = 40, o.front_end.rebuild_hash = 0; }},
    {"setoption name Threads value 65", OptionAction::restart,
     [](OptionValues& o) { o.front_end.requested_processes = 64, o.front_end.rebuild_hash = 0; }},
    {"setoption name Threads value 0", OptionAction::restart,
     [](OptionValues& o) { o.front_end.requested_processes = 1, o.front_end.rebuild_hash = 0; }},
    {"setoption name Threads value 4", OptionAction::none, no_change},  // the current count

    {"setoption name MultiPV value 3", OptionAction::none,
     [](OptionValues& o) { o.search.multi_pv = 3; }, 1},
    {"setoption name MultiPV value 200", OptionAction::none,
     [](OptionValues& o) { o.search.multi_pv = 200; }, 1},
    {"setoption name Ponder value true", OptionAction::none,
     [](OptionValues& o) { o.front_end.ponder_option = 1; }},
    {"setoption name CPUTime value true", OptionAction::none,
     [](OptionValues& o) { o.front_end.cpu_time_option = 1; }},
    {"setoption name Aspiration window value false", OptionAction::none,
     [](OptionValues& o) { o.search.aspiration = 0; }},
    // PV Hash stops the reading: the word Hash after it is not the Hash option.
    {"setoption name PV Hash value false", OptionAction::none,
     [](OptionValues& o) { o.search.pv_hash = 0; }},
    {"setoption name Large memory pages value true", OptionAction::none, no_change},
    {"setoption name Large memory pages value false", OptionAction::restart,
     [](OptionValues& o) { o.front_end.large_pages_option = 0; }},
    {"setoption name Clear Hash", OptionAction::clear_hash, no_change},
    {"setoption name Unknown value 5", OptionAction::none, no_change},
};

TEST(Setoption, StoresValuesAndReportsRestartsAndClears) {
  proc.process_count = 4;
  for (const OptionCase& c : CASES) {
    SCOPED_TRACE(c.line.c_str());
    options = Options{};
    sc.settings = SearchSettings{};
    sc.stop_requested = 0;
    sc.searching = c.searching;
    OptionValues expected{};
    c.change(expected);

    EXPECT_EQ(apply_setoption(c.line.c_str()), c.action);
    EXPECT_EQ(options.hash_entries, expected.front_end.hash_entries);
    EXPECT_EQ(options.rebuild_hash, expected.front_end.rebuild_hash);
    EXPECT_EQ(sc.settings.multi_pv, expected.search.multi_pv);
    EXPECT_EQ(options.ponder_option, expected.front_end.ponder_option);
    EXPECT_EQ(options.requested_processes, expected.front_end.requested_processes);
    EXPECT_EQ(sc.settings.pv_hash, expected.search.pv_hash);
    EXPECT_EQ(sc.settings.aspiration, expected.search.aspiration);
    EXPECT_EQ(options.large_pages_option, expected.front_end.large_pages_option);
    EXPECT_EQ(options.cpu_time_option, expected.front_end.cpu_time_option);
    EXPECT_EQ(sc.stop_requested, c.stop_requested);
  }
  sc.searching = 0;
  options = Options{};
  sc.settings = SearchSettings{};
}

}  // namespace
