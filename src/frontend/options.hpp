// The values of the UCI options that the front end acts on itself; those that steer the search
// are its settings (SearchSettings, search/control.hpp).
#pragma once

#include "board/types.hpp"

// Velk already keeps back part of every clock (a second, or half of a shorter clock), which a
// local interface's pipe never uses up; interfaces and bots that lose time on a network set
// the overhead they measure.
constexpr int DEFAULT_MOVE_OVERHEAD_MS = 0;

// UCI_Elo before an interface sets it: a club player's rating.
constexpr int STRENGTH_DEFAULT_ELO = 1500;

struct Options {
  i64 hash_entries = 1048576;  // main-hash entries (16 MiB)
  int rebuild_hash = 1;        // the next restart re-creates the main hash and clears the tables
  int ponder_option = 0;
  int requested_processes = 0;  // 0: none requested
  int large_pages_option = 1;
  int cpu_time_option = 0;
  int move_overhead_ms = DEFAULT_MOVE_OVERHEAD_MS;  // time each move loses outside the engine
  int limit_strength = 0;                           // UCI_LimitStrength: play at strength_elo
  int strength_elo = STRENGTH_DEFAULT_ELO;
  int show_wdl = 0;  // UCI_ShowWDL: lines with a score carry win/draw/loss odds
};
extern Options options;
