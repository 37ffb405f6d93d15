/*
 * Checks the precomputed board tables and the bit helpers in two ways: against slow reference
 * computations (ray walks, bit loops) on seeded random input, and against fixed values for chosen
 * squares and pieces. The fixture runs the engine's initialisation before each test, since the
 * lookups read global tables. The bit-count test also switches a global flag that selects the
 * counting method, and puts the old value back at its end.
 */
#include "board/tables.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "board/pst.hpp"
#include "support/engine_setup.hpp"

namespace {

class Tables_ : public ::testing::Test {
 protected:
  void SetUp() override { init_engine_for_tests(); }
};

TEST_F(Tables_, MagicLookupsEqualRayWalks) {
  std::mt19937_64 rng(7);
  for (Square sq = A1; sq <= H8; ++sq) {
    for (int i = 0; i < 300; i++) {
      // ANDing two draws sets each bit with probability 1/4, about 16 occupied squares, so rays of
      // many lengths occur.
      Bitboard occ = rng() & rng();
      ASSERT_EQ(bishop_attacks(sq, occ), bishop_rays(sq, occ)) << sq;
      ASSERT_EQ(rook_attacks(sq, occ), rook_rays(sq, occ)) << sq;
    }
  }
}

TEST_F(Tables_, GeometryExamples) {
  EXPECT_EQ(board_tables.side_key, 0x6FAC86B3E19955CDULL);
  EXPECT_EQ(popcount(rook_attacks(A1, 0)), 14);
  // An attack set includes the first blocker and stops there: a4 and c1 are in it, a5 and d1 are
  // not.
  EXPECT_EQ(rook_attacks(A1, bit(A4) | bit(C1)), bit(A2) | bit(A3) | bit(A4) | bit(B1) | bit(C1));
  Bitboard b2g7 = bit(B2) | bit(C3) | bit(D4) | bit(E5) | bit(F6) | bit(G7);
  EXPECT_EQ(board_tables.between[A1][H8], b2g7);
  EXPECT_EQ(board_tables.between[A1][B3], 0u);
  // Unlike between, the line runs on to the board edge, and it leaves out both squares that name
  // it.
  EXPECT_EQ(board_tables.line_through[A1][C3],
            bit(B2) | bit(D4) | bit(E5) | bit(F6) | bit(G7) | bit(H8));
  EXPECT_EQ(RookOffset[A1], 5248);
  // A square owns 2^(64 - shift) entries, so the block of h8 must end exactly where the table
  // does.
  EXPECT_EQ(RookOffset[H8] + (1 << (64 - RookShift[H8])), ATTACK_TABLE_ENTRIES);
  // Edge squares do not count as blockers: a bishop on d4 has 9 relevant squares, 2^9 = 512, and
  // one on a1 has 6, 2^6 = 64.
  EXPECT_EQ(1 << (64 - BishopShift[D4]), 512);
  EXPECT_EQ(1 << (64 - BishopShift[A1]), 64);
  EXPECT_EQ(board_tables.knight_two_step[E4] & bit(E4), bit(E4));
  EXPECT_EQ(board_tables.central_diagonal[G1], board_tables.anti_diagonal[G1]);
  EXPECT_EQ(board_tables.central_diagonal[B2], board_tables.diagonal[B2]);
  // Capture scores: more valuable victims first; pawn captures before queen captures.
  EXPECT_GT(board_tables.capture_score[W_QUEEN][B_ROOK],
            board_tables.capture_score[W_PAWN][B_KNIGHT]);
  EXPECT_GT(board_tables.capture_score[W_PAWN][B_KNIGHT],
            board_tables.capture_score[W_QUEEN][B_KNIGHT]);
  EXPECT_EQ(board_tables.capture_score[0][B_QUEEN], (4 * 8) << 24);
}

// Both counts (the instruction where the processor has it) and both scans against bit loops,
// on single squares (the 32-bit builds split at the middle), full sets and random ones.
TEST_F(Tables_, BitCountsAndScansEqualBitLoops) {
  std::vector<Bitboard> sets = {~Bitboard(0), 0xFFFFFFFFULL, 0xFFFFFFFF00000000ULL};
  for (Square sq = A1; sq <= H8; ++sq) sets.push_back(bit(sq));
  std::mt19937_64 rng(11);
  for (int i = 0; i < 2000; i++) sets.push_back(i % 2 ? rng() : rng() & rng() & rng());
  const bool saved = popcnt_instruction;
  // Without processor support both passes use false, so the instruction is never executed there.
  for (bool instruction : {false, bool(__builtin_cpu_supports("popcnt"))}) {
    popcnt_instruction = instruction;
    for (Bitboard b : sets) {
      int count = 0, low = -1, high = -1;
      for (int s = 0; s < 64; s++) {
        if (!(b & bit(s))) continue;
        count++;
        if (low < 0) low = s;
        high = s;
      }
      ASSERT_EQ(popcount(b), count) << std::hex << b << " instruction " << instruction;
      ASSERT_EQ(portable_popcount(b), count) << std::hex << b;
      // An empty set has no lowest or highest square, so the scans are skipped.
      if (!b) continue;
      ASSERT_EQ(lsb(b), low) << std::hex << b;
      ASSERT_EQ(msb(b), high) << std::hex << b;
    }
    EXPECT_EQ(popcount(0), 0);
    EXPECT_EQ(portable_popcount(0), 0);
  }
  popcnt_instruction = saved;
}

// Scores count for White: the black knight on h1 has the white a8 values with the sign reversed.
TEST_F(Tables_, PieceSquareExamples) {
  struct Case {
    int piece, square, mg, eg;
  } cases[] = {
      {W_PAWN, E4, 2, -15},      {W_PAWN, E2, 1, -16},    {W_KNIGHT, D4, 18, 10},
      {W_KNIGHT, A8, -133, -19}, {B_KNIGHT, H1, 133, 19}, {W_DBISHOP, D4, 20, 6},
      {W_ROOK, D1, 7, 0},        {W_QUEEN, D1, -3, -10},  {W_KING, G1, 35, -49},
      {W_KING, E1, 0, -27},      {W_KING, D4, -7, 21},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mg_of(PieceSquareTable[c.piece][c.square]), c.mg) << c.piece << " " << c.square;
    EXPECT_EQ(eg_of(PieceSquareTable[c.piece][c.square]), c.eg) << c.piece << " " << c.square;
  }
}

}  // namespace
