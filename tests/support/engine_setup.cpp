#include "support/engine_setup.hpp"

#include <cstdlib>
#include <cstring>

#include "board/attack_sets.hpp"
#include "board/makemove.hpp"
#include "board/position.hpp"
#include "board/pst.hpp"
#include "board/tables.hpp"
#include "eval/bitbase.hpp"
#include "eval/evaluate.hpp"
#include "eval/material.hpp"
#include "frontend/connect.hpp"
#include "frontend/game.hpp"
#include "frontend/init.hpp"
#include "parallel/hash.hpp"
#include "parallel/shared.hpp"
#include "platform/process.hpp"
#include "platform/process_services.hpp"
#include "search/control.hpp"

void init_engine_for_tests() {
  static bool done = false;
  if (done) return;
  done = true;
  connect_layers();
  proc.has_popcnt = __builtin_cpu_supports("popcnt");
  proc.has_bmi = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
  proc.has_crc32 = __builtin_cpu_supports("sse4.2");
  initialise_tables_in_memory();
  // The engine's own private tables, the smallest main hash; named after this process, so that
  // nothing another engine made is touched. The game reset below clears them.
  if (!allocate_private_hash(platform::own_process_id(), MIN_HASH_ENTRIES)) abort();
  // A private shared block: node counts and the active word work, no split point is offered.
  attach_private_shared_block(MIN_HASH_ENTRIES, 1);
  reset_game(1);
  // Searches in a test process must not read the test's standard input.
  io.ignore_input = 1;
}

void play_move(Move move) {
  compute_attack_sets();
  make_move_any(move);
}
