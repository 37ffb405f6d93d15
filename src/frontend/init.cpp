#include "frontend/init.hpp"

#include <cstdio>
#include <cstring>

#include "board/pst.hpp"
#include "board/tables.hpp"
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

  init_geometry();

  if (!T.attack_table) {
    auto* attacks = static_cast<Bitboard*>(shared_table("VELK_MAGIC", ATTACK_TABLE_BYTES));
    if (!attacks) return false;
    init_attack_table(attacks, !proc.is_child);
  }

  init_pst();
  init_capture_scores();
  init_fen_letters();
  init_zobrist();
  return true;
}
