// Pawn structure and king shelter, cached per process by pawn_key (pawns, kings, castling).
#pragma once

#include "board/types.hpp"

struct PawnEntry {
  u64 key;
  i32 white_shelter_penalty;
  i32 black_shelter_penalty;
  u8 white_light_pawns;
  u8 black_light_pawns;
  u8 white_dark_pawns;
  u8 black_dark_pawns;
  u8 white_passer_files;
  u8 black_passer_files;
  u8 white_draw_weight;
  u8 black_draw_weight;
  i32 score;
};

// 2^16 entries (2 MiB) per process. An entry is fully determined by its key, so the size moves
// only the hit rate, never a result: a much larger table misses the processor's caches more
// than its extra hits save, a smaller one computes too many entries again.
constexpr int PAWN_HASH_BITS = 16;
constexpr u64 PAWN_HASH_MASK = (u64(1) << PAWN_HASH_BITS) - 1;
extern PawnEntry pawn_hash[1 << PAWN_HASH_BITS];
extern PawnEntry* pawn_entry;  // slot of the position evaluated last

// Fill `pawn_structure` from the current position (the three builds compute the same entry).
void compute_pawn_entry_bmi(PawnEntry& pawn_structure);
void compute_pawn_entry_popcnt(PawnEntry& pawn_structure);
void compute_pawn_entry_portable(PawnEntry& pawn_structure);
