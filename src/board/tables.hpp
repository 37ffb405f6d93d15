// The board's lookup tables: square geometry, magic slider attacks, capture-ordering scores, the
// FEN letter table and the Zobrist keys. The start-up fills them; everything after only reads.
#pragma once

#include "board/types.hpp"

struct Tables {
  Bitboard knight_attacks[64];
  Bitboard king_attacks[64];
  Bitboard zone_of_two[64];
  Bitboard pawn_attacks[2][64];  // [colour][square]
  Bitboard push_square[2][64];
  Bitboard knight_two_step[64];

  Bitboard file_line[64];
  Bitboard rank_line[64];
  Bitboard diagonal[64];
  Bitboard anti_diagonal[64];
  Bitboard rook_lines[64];
  Bitboard bishop_lines[64];
  Bitboard queen_lines[64];
  Bitboard central_diagonal[64];
  Bitboard adjacent_ahead[64];
  Bitboard adjacent_behind[64];
  Bitboard front_span[2][64];

  Bitboard between[64][64];
  Bitboard line_through[64][64];

  Bitboard bishop_mask[64];
  Bitboard rook_mask[64];
  const Bitboard* attack_table;  // the shared slider attack table (REGION_MAGIC)

  i32 capture_score[16][16];  // [attacker][victim]
  u8 fen_letter[256];

  u64 side_key;
  u64 ep_key[8];
  u64 castle_key[16];
  u64 piece_key[16][64];
};
extern Tables board_tables;

constexpr int ATTACK_TABLE_ENTRIES = 107648;
constexpr int ATTACK_TABLE_BYTES = ATTACK_TABLE_ENTRIES * 8;

extern const u64 BishopMagic[64];
extern const u64 RookMagic[64];
extern const i32 BishopShift[64];
extern const i32 RookShift[64];
extern const i32 BishopOffset[64];
extern const i32 RookOffset[64];

inline Bitboard bishop_attacks(Square sq, Bitboard occ) {
  return board_tables
      .attack_table[BishopOffset[sq] +
                    (((occ & board_tables.bishop_mask[sq]) * BishopMagic[sq]) >> BishopShift[sq])];
}
inline Bitboard rook_attacks(Square sq, Bitboard occ) {
  return board_tables
      .attack_table[RookOffset[sq] +
                    (((occ & board_tables.rook_mask[sq]) * RookMagic[sq]) >> RookShift[sq])];
}
inline Bitboard queen_attacks(Square sq, Bitboard occ) {
  return bishop_attacks(sq, occ) | rook_attacks(sq, occ);
}

// Ray walks that give the same sets as the lookups (used to fill the table and by tests).
Bitboard bishop_rays(Square sq, Bitboard occ);
Bitboard rook_rays(Square sq, Bitboard occ);

// Start-up pieces, in the order the start-up calls them.
void init_geometry();
// Points the lookups at `table`; fills it when `fill` is set (the creating process).
void init_attack_table(Bitboard* table, bool fill);
void init_capture_scores();
void init_fen_letters();
void init_zobrist();

// Bit counts. The portable build cannot assume the processor's population-count instruction
// (plain x86-64 lacks it), and without it the compiler calls a library routine at every site;
// the start-up sets popcnt_instruction from CPUID, and the count then takes the instruction
// (one predictable test of a flag that never changes). The evaluation has builds of its own.
inline int portable_popcount(Bitboard b) {
  if constexpr (sizeof(void*) == 8) {
    b = b - ((b >> 1) & 0x5555555555555555ULL);
    b = (b & 0x3333333333333333ULL) + ((b >> 2) & 0x3333333333333333ULL);
    b = (b + (b >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return int((b * 0x0101010101010101ULL) >> 56);
  } else {
    // The same steps on the two halves in 32-bit registers, joined before the last one (a
    // byte then holds at most 16); a 64-bit multiply costs three there.
    u32 low = u32(b), high = u32(b >> 32);
    low = low - ((low >> 1) & 0x55555555u);
    high = high - ((high >> 1) & 0x55555555u);
    low = (low & 0x33333333u) + ((low >> 2) & 0x33333333u);
    high = (high & 0x33333333u) + ((high >> 2) & 0x33333333u);
    low = (low + (low >> 4)) & 0x0F0F0F0Fu;
    high = (high + (high >> 4)) & 0x0F0F0F0Fu;
    return int(((low + high) * 0x01010101u) >> 24);
  }
}
extern bool popcnt_instruction;
inline int popcount(Bitboard b) {
#if defined(__POPCNT__)
  return __builtin_popcountll(b);
#else
  if (!popcnt_instruction) return portable_popcount(b);
#if defined(__x86_64__)
  Bitboard n;
  __asm__("popcntq %1, %0" : "=r"(n) : "rm"(b));
  return int(n);
#else
  u32 low, high;
  __asm__("popcntl %1, %0" : "=r"(low) : "rm"(u32(b)));
  __asm__("popcntl %1, %0" : "=r"(high) : "rm"(u32(b >> 32)));
  return int(low + high);
#endif
#endif
}
inline Square pop_lsb(Bitboard& b) {
  const Square s = lsb(b);
  b &= b - 1;
  return s;
}
inline bool more_than_one(Bitboard b) { return (b & (b - 1)) != 0; }
