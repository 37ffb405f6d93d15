#include "support/engine_setup.hpp"

#include <cstdlib>
#include <cstring>

#include "board/position.hpp"
#include "board/pst.hpp"
#include "board/tables.hpp"
#include "eval/bitbase.hpp"
#include "eval/evaluate.hpp"
#include "eval/material.hpp"
#include "frontend/game.hpp"
#include "parallel/hash.hpp"
#include "parallel/shared.hpp"
#include "search/control.hpp"

void init_engine_for_tests() {
  static bool done = false;
  if (done) return;
  done = true;
  static u32* material = static_cast<u32*>(malloc(MATERIAL_TABLE_BYTES));
  memset(material, 0xFF, MATERIAL_TABLE_BYTES);
  init_geometry();
  static Bitboard* attacks = static_cast<Bitboard*>(calloc(ATTACK_TABLE_ENTRIES, sizeof(Bitboard)));
  init_attack_table(attacks, true);
  init_pst();
  init_evaluation(__builtin_cpu_supports("popcnt"));
  init_capture_scores();
  init_fen_letters();
  init_zobrist();
  init_material_table(material, true);
  init_bitbase();
  hash.entries = 65536;
  hash.mask = hash.entries - 4;
  hash.table = static_cast<HashEntry*>(calloc(size_t(hash.entries), sizeof(HashEntry)));
  hash.pv_table = static_cast<PVHashEntry*>(calloc(PV_HASH_ENTRIES, sizeof(PVHashEntry)));
  hash.allocated = 1;
  // A private shared block: node counts and the active word work, no split point is offered.
  shared_state.block = static_cast<SharedBlock*>(calloc(1, sizeof(SharedBlock)));
  reset_game(1);
  // Searches in a test process must not read the test's standard input.
  sc.ignore_input = 1;
}
