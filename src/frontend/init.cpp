#include "frontend/init.hpp"

#include <cstdlib>
#include <cstring>

#include "board/pst.hpp"
#include "board/tables.hpp"
#include "eval/bitbase.hpp"
#include "eval/evaluate.hpp"
#include "eval/material.hpp"
#include "platform/process.hpp"
#include "platform/regions.hpp"
#include "platform/shm.hpp"

namespace {

// Creates and fills (first process) or opens (child) a shared table.
void* shared_table(Region region, size_t size) {
  char name[64];
  region_name(name, sizeof name, region, proc.shared_id);
  return proc.is_child ? platform::shm_open_existing(name, size) : platform::shm_create(name, size);
}

// The start-up order of the tables, given the memory of the two large ones (filled only when
// this process is the one that computes them).
void build_tables(Bitboard* attacks, bool fill_attacks, u32* material, bool fill_material) {
  init_geometry();
  if (attacks) init_attack_table(attacks, fill_attacks);
  init_pst();
  init_evaluation(proc.has_popcnt != 0, proc.has_bmi != 0);
  init_capture_scores();
  init_fen_letters();
  init_zobrist();
  init_material_table(material, fill_material);
  init_bitbase();
}

}  // namespace

bool initialise_tables() {
  Bitboard* const previous_attacks = const_cast<Bitboard*>(board_tables.attack_table);
  memset(&board_tables, 0, sizeof board_tables);
  board_tables.attack_table = previous_attacks;

  // The material region is created or opened before anything else so that a restart reuses it.
  static u32* material = nullptr;
  if (!material) {
    material = static_cast<u32*>(shared_table(REGION_MATERIAL, MATERIAL_TABLE_BYTES));
    if (!material) return false;
    if (!proc.is_child) memset(material, 0xFF, MATERIAL_TABLE_BYTES);
  }
  Bitboard* attacks = nullptr;
  if (!board_tables.attack_table) {
    attacks = static_cast<Bitboard*>(shared_table(REGION_MAGIC, ATTACK_TABLE_BYTES));
    if (!attacks) return false;
  }
  build_tables(attacks, !proc.is_child, material, !proc.is_child);
  return true;
}

void initialise_tables_in_memory() {
  static Bitboard* attacks = static_cast<Bitboard*>(calloc(ATTACK_TABLE_ENTRIES, sizeof(Bitboard)));
  static u32* material = static_cast<u32*>(malloc(MATERIAL_TABLE_BYTES));
  memset(&board_tables, 0, sizeof board_tables);
  memset(material, 0xFF, MATERIAL_TABLE_BYTES);
  build_tables(attacks, true, material, true);
}
