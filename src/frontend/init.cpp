#include "frontend/init.hpp"

#include <cstdio>
#include <cstring>

#include "board/pst.hpp"
#include "board/tables.hpp"
#include "eval/bitbase.hpp"
#include "eval/evaluate.hpp"
#include "eval/material.hpp"
#include "platform/process.hpp"
#include "platform/shm.hpp"

namespace {

// Creates and fills (first process) or opens (child) a shared table.
void* shared_table(const char* prefix, size_t size) {
  char name[64];
  snprintf(name, sizeof name, "%s_%d", prefix, proc.shared_id);
  return proc.is_child ? platform::shm_open_existing(name, size) : platform::shm_create(name, size);
}

}  // namespace

bool initialise_tables() {
  Bitboard* const previous_attacks = const_cast<Bitboard*>(T.attack_table);
  memset(&T, 0, sizeof T);
  T.attack_table = previous_attacks;

  // The material region is created or opened before anything else so that a restart reuses it.
  static u32* material = nullptr;
  if (!material) {
    material = static_cast<u32*>(shared_table("VELK_MATERIAL", MATERIAL_TABLE_BYTES));
    if (!material) return false;
    if (!proc.is_child) memset(material, 0xFF, MATERIAL_TABLE_BYTES);
  }

  init_geometry();

  if (!T.attack_table) {
    auto* attacks = static_cast<Bitboard*>(shared_table("VELK_MAGIC", ATTACK_TABLE_BYTES));
    if (!attacks) return false;
    init_attack_table(attacks, !proc.is_child);
  }

  init_pst();
  init_evaluation(proc.has_popcnt != 0);
  init_capture_scores();
  init_fen_letters();
  init_zobrist();
  init_material_table(material, !proc.is_child);
  init_bitbase();
  return true;
}
