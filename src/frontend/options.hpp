// The values of the UCI options that the front end acts on itself; those that steer the search
// are its settings (SearchSettings, search/control.hpp).
#pragma once

#include "board/types.hpp"

struct Options {
  i64 hash_entries = 1048576;  // main-hash entries (16 MiB)
  int rebuild_hash = 1;        // the next restart re-creates the main hash and clears the tables
  int ponder_option = 0;
  int requested_processes = 0;  // 0: none requested
  int large_pages_option = 1;
  int cpu_time_option = 0;
};
extern Options options;
