#include "frontend/option_table.hpp"

#include <algorithm>

#include "board/castling.hpp"
#include "frontend/options.hpp"
#include "frontend/uci.hpp"
#include "parallel/shared.hpp"
#include "platform/clock.hpp"
#include "platform/debug_log.hpp"
#include "platform/output.hpp"
#include "platform/process.hpp"
#include "search/control.hpp"
#include "search/strength_limit.hpp"
#include "search/tablebase.hpp"

namespace {

using enum OptionType;

constexpr i64 HASH_ENTRIES_PER_MIB = 1 << 16;  // 16-byte entries

void say_info_string(const char* text) { platform::say("info string %s\n", text); }

// A running search keeps its table: a Hash change sent meanwhile is ignored. Otherwise the new
// size (a power of two, rounded down) is stored and the restart re-creates the main hash
// (uci.cpp, setoption_command; then startup.cpp, make_hash_tables with options.hash_entries).
OptionAction resize_hash(const OptionRow& row, const OptionValue& v) {
  if (session.searching) return OptionAction::none;
  i64 mib = row.clamp(v.number);
  while (mib & (mib - 1)) mib &= mib - 1;
  const i64 entries = mib * HASH_ENTRIES_PER_MIB;
  if (entries == options.hash_entries) return OptionAction::none;
  options.hash_entries = entries;
  options.rebuild_hash = 1;
  return OptionAction::restart;
}

// The restart starts or ends child processes; the hash stays as it is (startup.cpp,
// restart_processes with options.requested_processes).
OptionAction restart_with_processes(const OptionRow& row, const OptionValue& v) {
  const i64 n = row.clamp(v.number);
  if (n == proc.process_count) return OptionAction::none;
  options.rebuild_hash = 0;
  options.requested_processes = int(n);
  return OptionAction::restart;
}

// Any machine takes up to MAX_PROCESSES: the processes beyond its processors run unpinned.
SpinListing threads_listing() { return {MAX_PROCESSES, proc.process_count}; }

// Any count is stored (the search caps it by the moves there are); the running search stops so
// that the interface restarts its analysis with the new count.
OptionAction store_multi_pv(const OptionRow&, const OptionValue& v) {
  session.stop_requested = 1;
  search_settings.multi_pv = int(std::clamp<i64>(v.number, -(1 << 30), 1 << 30));
  return OptionAction::none;
}

// Pressing the button resets the game with a cleared hash (reset_game in the caller).
OptionAction reset_with_cleared_hash(const OptionRow&, const OptionValue&) {
  return OptionAction::clear_hash;
}

// The hash is allocated anew with or without large pages.
OptionAction set_large_pages(const OptionRow&, const OptionValue& v) {
  if (v.checked == (options.large_pages_option != 0)) return OptionAction::none;
  options.large_pages_option = v.checked;
  options.rebuild_hash = 1;
  return OptionAction::restart;
}

OptionAction store_ponder(const OptionRow&, const OptionValue& v) {
  options.ponder_option = v.checked;
  return OptionAction::none;
}
OptionAction store_cpu_time(const OptionRow&, const OptionValue& v) {
  options.cpu_time_option = v.checked;
  return OptionAction::none;
}
OptionAction store_pv_hash(const OptionRow&, const OptionValue& v) {
  search_settings.pv_hash = v.checked;
  return OptionAction::none;
}
OptionAction store_aspiration(const OptionRow&, const OptionValue& v) {
  search_settings.aspiration = v.checked;
  return OptionAction::none;
}
OptionAction store_split_in_helpers(const OptionRow&, const OptionValue& v) {
  search_settings.split_in_helpers = v.checked;
  return OptionAction::none;
}
OptionAction store_chess960(const OptionRow&, const OptionValue& v) {
  castling.chess960_text = v.checked;
  return OptionAction::none;
}

OptionAction store_show_wdl(const OptionRow&, const OptionValue& v) {
  options.show_wdl = v.checked;
  return OptionAction::none;
}

OptionAction store_move_overhead(const OptionRow& row, const OptionValue& v) {
  options.move_overhead_ms = int(row.clamp(v.number));
  return OptionAction::none;
}

// Switching the limit on seeds the move choice from the clock: the games of a match differ.
OptionAction store_limit_strength(const OptionRow&, const OptionValue& v) {
  if (v.checked && !options.limit_strength) seed_strength_choice(platform::now_ms() | 1);
  options.limit_strength = v.checked;
  return OptionAction::none;
}
OptionAction store_strength_elo(const OptionRow& row, const OptionValue& v) {
  options.strength_elo = int(row.clamp(v.number));
  return OptionAction::none;
}

// An empty path (or "<empty>") closes the log.
OptionAction open_debug_log(const OptionRow&, const OptionValue& v) {
  if (!platform::open_debug_log(v.text, v.length))
    say_info_string("Debug Log File: cannot open the file for writing; no log is kept");
  return OptionAction::none;
}

// The tables must not change under a running search: a path sent meanwhile is not loaded.
OptionAction load_tablebase_path(const OptionRow&, const OptionValue& v) {
  if (!session.searching) load_tablebases(v.text, v.length, say_info_string);
  return OptionAction::none;
}

// The three probe settings are stored together; each row changes its own.
enum class ProbeSetting { depth, limit, rule50 };
template <ProbeSetting Setting>
OptionAction store_probe_setting(const OptionRow& row, const OptionValue& v) {
  int depth = tablebases.probe_depth / 2, limit = tablebases.probe_limit;
  bool rule50 = tablebases.rule50 != 0;
  if constexpr (Setting == ProbeSetting::depth) depth = int(row.clamp(v.number));
  if constexpr (Setting == ProbeSetting::limit) limit = int(row.clamp(v.number));
  if constexpr (Setting == ProbeSetting::rule50) rule50 = v.checked;
  set_tablebase_options(depth, limit, rule50);
  return OptionAction::none;
}

constexpr OptionShown HIDDEN = OptionShown::never;
constexpr OptionShown TABLEBASES = OptionShown::with_tablebases;

}  // namespace

// clang-format off
const OptionRow OPTION_TABLE[] = {
    // name                 type    min max           default  what a change does
    {"Hash",                spin,   1,  HASH_MAX_MIB, 16,      resize_hash},
    {"Ponder",              check,  0,  1,            0,       store_ponder},
    {"MultiPV",             spin,   1,  64,           1,       store_multi_pv},
    {"Clear Hash",          button, 0,  0,            0,       reset_with_cleared_hash},
    {"Threads",             spin,   1,  MAX_PROCESSES, 1,      restart_with_processes,
     OptionShown::always, threads_listing},
    {"Split in helpers",    check,  0,  1,            1,       store_split_in_helpers},
    {"PV Hash",             check,  0,  1,            1,       store_pv_hash},
    {"Aspiration window",   check,  0,  1,            1,       store_aspiration},
    {"Large memory pages",  check,  0,  1,            1,       set_large_pages},
    {"UCI_Chess960",        check,  0,  1,            0,       store_chess960},
    {"CPUTime",             check,  0,  1,            0,       store_cpu_time, HIDDEN},
    {"SyzygyPath",          string, 0,  0,            0,       load_tablebase_path, TABLEBASES},
    {"SyzygyProbeDepth",    spin,   1,  100,          1,
     store_probe_setting<ProbeSetting::depth>, TABLEBASES},
    {"Syzygy50MoveRule",    check,  0,  1,            1,
     store_probe_setting<ProbeSetting::rule50>, TABLEBASES},
    {"SyzygyProbeLimit",    spin,   0,  7,            7,
     store_probe_setting<ProbeSetting::limit>, TABLEBASES},
    {"Move Overhead",       spin,   0,  5000,  DEFAULT_MOVE_OVERHEAD_MS, store_move_overhead},
    {"Debug Log File",      string, 0,  0,            0,       open_debug_log},
    {"UCI_LimitStrength",   check,  0,  1,            0,       store_limit_strength},
    {"UCI_Elo",             spin,   STRENGTH_MIN_ELO, STRENGTH_MAX_ELO, STRENGTH_DEFAULT_ELO,
     store_strength_elo},
    {"UCI_ShowWDL",         check,  0,  1,            0,       store_show_wdl},
};
// clang-format on
const size_t OPTION_COUNT = sizeof OPTION_TABLE / sizeof OPTION_TABLE[0];
