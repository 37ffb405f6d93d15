// Material table: one 32-bit entry per combination of piece counts, holding the phase-blended
// material balance, the game phase, a damping scale per side and two "bishop and pawns only"
// flags. Built once by the process that creates the shared region; read-only afterwards.
#pragma once

#include "board/types.hpp"

constexpr int MATERIAL_ENTRIES = 944784;
constexpr int MATERIAL_TABLE_BYTES = MATERIAL_ENTRIES * 4;
constexpr u32 MATERIAL_UNSET = 0xFFFFFFFFu;

extern const u32* material_table;

using MaterialEntry = u32;
inline int material_score(MaterialEntry entry) { return i16(u16(entry)); }
inline int white_scale(MaterialEntry entry) { return (entry >> 16) & 15; }
inline int black_scale(MaterialEntry entry) { return (entry >> 20) & 15; }
inline int material_phase(MaterialEntry entry) { return (entry >> 24) & 63; }
inline bool white_bishop_pawns_only(MaterialEntry entry) { return (entry >> 30) & 1; }
inline bool black_bishop_pawns_only(MaterialEntry entry) { return (entry >> 31) & 1; }
template <Color Us>
inline bool bishop_pawns_only(MaterialEntry entry) {
  return Us == White ? white_bishop_pawns_only(entry) : black_bishop_pawns_only(entry);
}

// Lowers a damping scale to at most `v`.
inline void lower(int& scale, int v) { scale = scale < v ? scale : v; }

// The entry for one material index (0 .. MATERIAL_ENTRIES - 1).
MaterialEntry compute_material_entry(int index);
// Points the evaluation (and make-move's prefetch) at `table`; when `fill` is set, computes
// every entry that still reads MATERIAL_UNSET.
void init_material_table(u32* table, bool fill);

// Material beyond the table's range (a third knight, rook or queen, or a second bishop on one
// square colour): a direct formula on the piece counts. Adds the material to the positional
// sum and blends it; the result is White's view.
int out_of_range_value(const Board& b, i32 positional_sum);
