// The ways the evaluation counts bits. Code templated on one of these is compiled three times:
// inside a function built for the population-count instruction and the bit-manipulation sets
// BMI1 and BMI2 (Haswell, Excavator and later), inside one built for the population count
// alone, and once for any x86.
#pragma once

#include "board/tables.hpp"
#include "board/types.hpp"

struct HardwareCount {
  [[gnu::always_inline]] static inline int count(Bitboard b) { return __builtin_popcountll(b); }
};

// The same count, in code that may use BMI1 and BMI2 as well.
struct BitManipulationCount : HardwareCount {};

struct PortableCount {
  [[gnu::always_inline]] static inline int count(Bitboard b) { return portable_popcount(b); }
};

// Square helpers seen from one side: "lowest" is the nearest square to Us's first rank.
template <Color Us>
[[gnu::always_inline]] inline Square nearest(Bitboard b) {
  return Us == White ? lsb(b) : msb(b);
}
template <Color Us>
[[gnu::always_inline]] inline Square farthest(Bitboard b) {
  return Us == White ? msb(b) : lsb(b);
}
template <Color Us>
constexpr Bitboard shift_up(Bitboard b) {
  return Us == White ? b << 8 : b >> 8;
}
template <Color Us>
constexpr Bitboard pawn_attack_set(Bitboard pawns) {
  return Us == White ? ((pawns & ~FILE_A) << 7) | ((pawns & ~FILE_H) << 9)
                     : ((pawns & ~FILE_A) >> 9) | ((pawns & ~FILE_H) >> 7);
}
// Every rank strictly beyond `sq`'s rank, seen from Us.
template <Color Us>
constexpr Bitboard ranks_ahead(int sq) {
  return Us == White ? (rank_of(sq) == 7 ? 0 : ~0ULL << (8 * (rank_of(sq) + 1)))
                     : (rank_of(sq) == 0 ? 0 : ~0ULL >> (8 * (8 - rank_of(sq))));
}
// A square as Us sees it: Black's a8 is White's a1.
template <Color Us>
constexpr Square relative_square(int sq) {
  return Square(Us == White ? sq : sq ^ 56);
}
