#include "frontend/options.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "frontend/setoption.hpp"
#include "frontend/uci.hpp"
#include "platform/process.hpp"
#include "search/control.hpp"
#include "search/tablebase.hpp"
#include "support/engine_setup.hpp"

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
    // While a search runs Hash is passed over. A line names one option: the rest of the line
    // is its value, and the words there name no other option.
    {"setoption name Hash value 64 MultiPV value 2", OptionAction::none, no_change, 0, 1},
    {"setoption name Ponder value true name MultiPV value 3", OptionAction::none,
     [](OptionValues& o) { o.front_end.ponder_option = 1; }},
    {"setoption name Unknown value Hash 64", OptionAction::none, no_change},
    {"setoption name Hashes value 64", OptionAction::none, no_change},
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
    {"setoption name Split in helpers value false", OptionAction::none,
     [](OptionValues& o) { o.search.split_in_helpers = 0; }},
    // PV Hash stops the reading: the word Hash after it is not the Hash option.
    {"setoption name PV Hash value false", OptionAction::none,
     [](OptionValues& o) { o.search.pv_hash = 0; }},
    {"setoption name Large memory pages value true", OptionAction::none, no_change},
    {"setoption name Large memory pages value false", OptionAction::restart,
     [](OptionValues& o) { o.front_end.large_pages_option = 0; }},
    {"setoption name Clear Hash", OptionAction::clear_hash, no_change},
    {"setoption name Unknown value 5", OptionAction::none, no_change},

    // Any run of blanks or tabs between words, names and "true" in any case, "name" left out.
    {"setoption name Hash   value 64", OptionAction::restart,
     [](OptionValues& o) { o.front_end.hash_entries = 4194304; }},
    {"  setoption\tname\t hash \tvalue\t64  ", OptionAction::restart,
     [](OptionValues& o) { o.front_end.hash_entries = 4194304; }},
    {"setoption Hash value 64", OptionAction::restart,
     [](OptionValues& o) { o.front_end.hash_entries = 4194304; }},
    {"setoption name MultiPV   value 3", OptionAction::none,
     [](OptionValues& o) { o.search.multi_pv = 3; }, 1},
    {"setoption name multipv value   3   ", OptionAction::none,
     [](OptionValues& o) { o.search.multi_pv = 3; }, 1},
    {"setoption name Threads  value  2", OptionAction::restart,
     [](OptionValues& o) { o.front_end.requested_processes = 2, o.front_end.rebuild_hash = 0; }},
    {"setoption name PONDER value TRUE", OptionAction::none,
     [](OptionValues& o) { o.front_end.ponder_option = 1; }},
    {"setoption name pv   HASH value false", OptionAction::none,
     [](OptionValues& o) { o.search.pv_hash = 0; }},
    {"setoption name Aspiration \t window value false", OptionAction::none,
     [](OptionValues& o) { o.search.aspiration = 0; }},
    {"setoption name large  memory  pages value false", OptionAction::restart,
     [](OptionValues& o) { o.front_end.large_pages_option = 0; }},
    {"setoption name clear   hash", OptionAction::clear_hash, no_change},
    {"setoption name cputime value true", OptionAction::none,
     [](OptionValues& o) { o.front_end.cpu_time_option = 1; }},
    {"setoption name move   overhead value 9000", OptionAction::none,
     [](OptionValues& o) { o.front_end.move_overhead_ms = 5000; }},
    {"setoption name Move Overhead value -3", OptionAction::none,
     [](OptionValues& o) { o.front_end.move_overhead_ms = 0; }},
    {"setoption name Move Overhead value 150", OptionAction::none,
     [](OptionValues& o) { o.front_end.move_overhead_ms = 150; }},
    {"setoption name UCI_LimitStrength value true", OptionAction::none,
     [](OptionValues& o) { o.front_end.limit_strength = 1; }},
    {"setoption name UCI_Elo value 2000", OptionAction::none,
     [](OptionValues& o) { o.front_end.strength_elo = 2000; }},
    {"setoption name uci_elo value 100", OptionAction::none,
     [](OptionValues& o) { o.front_end.strength_elo = 1350; }},
    {"setoption name UCI_Elo value 99999", OptionAction::none,
     [](OptionValues& o) { o.front_end.strength_elo = 2850; }},
    // Words must match whole: a name cut short or run on names nothing.
    {"setoption name Clear value 1", OptionAction::none, no_change},
    {"setoption name PVHash value false", OptionAction::none, no_change},
    {"setoption name Ponder2 value true", OptionAction::none, no_change},
    {"setoption name Hash valuex 64", OptionAction::restart,
     [](OptionValues& o) { o.front_end.hash_entries = 65536; }},
};

TEST(Setoption, StoresValuesAndReportsRestartsAndClears) {
  proc.process_count = 4;
  for (const OptionCase& c : CASES) {
    SCOPED_TRACE(c.line.c_str());
    options = Options{};
    search_settings = SearchSettings{};
    session.stop_requested = 0;
    session.searching = c.searching;
    OptionValues expected{};
    c.change(expected);

    EXPECT_EQ(apply_setoption(c.line.c_str()), c.action);
    EXPECT_EQ(options.hash_entries, expected.front_end.hash_entries);
    EXPECT_EQ(options.rebuild_hash, expected.front_end.rebuild_hash);
    EXPECT_EQ(search_settings.multi_pv, expected.search.multi_pv);
    EXPECT_EQ(options.ponder_option, expected.front_end.ponder_option);
    EXPECT_EQ(options.requested_processes, expected.front_end.requested_processes);
    EXPECT_EQ(search_settings.pv_hash, expected.search.pv_hash);
    EXPECT_EQ(search_settings.aspiration, expected.search.aspiration);
    EXPECT_EQ(search_settings.split_in_helpers, expected.search.split_in_helpers);
    EXPECT_EQ(options.large_pages_option, expected.front_end.large_pages_option);
    EXPECT_EQ(options.cpu_time_option, expected.front_end.cpu_time_option);
    EXPECT_EQ(options.move_overhead_ms, expected.front_end.move_overhead_ms);
    EXPECT_EQ(options.limit_strength, expected.front_end.limit_strength);
    EXPECT_EQ(options.strength_elo, expected.front_end.strength_elo);
    EXPECT_EQ(session.stop_requested, c.stop_requested);
  }
  session.searching = 0;
  options = Options{};
  search_settings = SearchSettings{};
}

// A path is the rest of the line after "value": it may hold blanks, trailing blanks are not
// part of it, and the name before it may be spaced and cased at will.
TEST(Setoption, TablebasePathTakesTheRestOfTheLine) {
  if (!TABLEBASES_BUILT) GTEST_SKIP() << "built without tablebases";
  init_engine_for_tests();
  namespace fs = std::filesystem;
  const fs::path folder =
      fs::temp_directory_path() / ("velk tables " + std::to_string(getpid())) / "two  blanks";
  fs::create_directories(folder);
  for (const auto& entry : fs::directory_iterator(VELK_SYZYGY_TABLES))
    fs::copy_file(entry.path(), folder / entry.path().filename());
  session.searching = 0;
  EXPECT_EQ(
      apply_setoption(("setoption name  syzygypath\tvalue  " + folder.string() + "  \t").c_str()),
      OptionAction::none);
  EXPECT_EQ(tablebases.pieces, 4);
  // While a search runs the tables stay as they are.
  session.searching = 1;
  apply_setoption("setoption name SyzygyPath value <empty>");
  EXPECT_EQ(tablebases.pieces, 4);
  session.searching = 0;
  apply_setoption("setoption name SyzygyPath value <empty>");
  EXPECT_EQ(tablebases.pieces, 0);
  fs::remove_all(folder.parent_path());
}

}  // namespace
