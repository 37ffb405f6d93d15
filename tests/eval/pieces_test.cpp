#include "eval/pieces.hpp"

#include <gtest/gtest.h>

#include "board/position.hpp"
#include "board/tables.hpp"
#include "eval/evaluate.hpp"
#include "support/engine_setup.hpp"

namespace {

using namespace eval_detail;

void setup(const char* fen) {
  init_engine_for_tests();
  ASSERT_TRUE(set_position(fen)) << fen;
  evaluate();
}

// White's widened safe set: no white unit, not attacked by a black pawn, plus black pieces.
Bitboard white_targets() {
  const Board& b = pos.board;
  return (~cur().pawn_attacks[Black] & ~b.bb[White]) | (b.bb[Black] & ~b.bb[B_PAWN]);
}

TEST(PieceTerms, RookFiles) {
  struct Case {
    const char* fen;
    Square square;
    int mg, eg;
  } cases[] = {
      {"6k1/pp4pp/8/8/8/8/PP4PP/3R2K1 w - - 0 1", D1, 24, 15},       // open, no enemy minor on it
      {"6k1/pp4pp/3p4/8/8/8/PP4PP/3R2K1 w - - 0 1", D1, 13, 10},     // half-open, d6 not supported
      {"6k1/pp2p1pp/3p4/8/8/8/PP4PP/3R2K1 w - - 0 1", D1, 4, 0},     // d6 backed by e7
      {"6k1/pp4pp/2p5/3n4/8/8/PP4PP/3R2K1 w - - 0 1", D1, 12, 0},    // guarded knight, no chaser
      {"6k1/pp4pp/2p5/3n4/8/4P3/PP4PP/3R2K1 w - - 0 1", D1, 22, 6},  // e3 can chase it
      {"3k4/pp4pp/8/8/8/8/PP4PP/3R2K1 b - - 0 1", D1, 35, 4},        // king on the open file
      {"6k1/pp4pp/8/8/8/8/PP1P2PP/3R2K1 w - - 0 1", D1, 0, 0},       // own pawn in front
  };
  for (const Case& c : cases) {
    setup(c.fen);
    i32 v = rook_file_bonus<White>(pos.board, c.square, cur().pawn_attacks[Black]);
    EXPECT_EQ(mg_of(v), c.mg) << c.fen;
    EXPECT_EQ(eg_of(v), c.eg) << c.fen;
  }
  // The black form is the mirror.
  setup("3r2k1/pp4pp/8/8/8/3P4/PP4PP/6K1 b - - 0 1");
  i32 v = rook_file_bonus<Black>(pos.board, D8, cur().pawn_attacks[White]);
  EXPECT_EQ(v, S(13, 10));
}

TEST(PieceTerms, KnightOutposts) {
  struct Case {
    const char* fen;
    Square square;
    i32 expected;
  } cases[] = {
      {"7k/8/8/4N3/3P4/8/8/6K1 w - - 0 1", E5, S(11, 0)},             // defended, nothing to hit
      {"8/6k1/8/3N4/2P5/8/8/6K1 w - - 0 1", D5, S(18, 7) + S(3, 3)},  // next to the king zone
      {"8/8/6k1/8/3N4/2P5/8/6K1 w - - 0 1", D4, S(16, 5) + S(3, 3)},  // fourth rank, reaches f5
      {"7k/8/8/4N3/8/8/8/6K1 w - - 0 1", E5, S(5, 0)},                // not defended
      {"7k/5p2/8/4N3/3P4/8/8/6K1 w - - 0 1", E5, 0},                  // f7 can chase it
      {"7k/8/8/8/8/4N3/3P4/6K1 w - - 0 1", E3, 0},                    // outside the zone
  };
  for (const Case& c : cases) {
    setup(c.fen);
    i32 v = knight_outpost_bonus<White>(
        pos.board, c.square, board_tables.knight_attacks[c.square], white_targets(),
        board_tables.king_attacks[king_square<Black>()], cur().pawn_attacks[White]);
    EXPECT_EQ(mg_of(v), mg_of(c.expected)) << c.fen;
    EXPECT_EQ(eg_of(v), eg_of(c.expected)) << c.fen;
  }
}

// Units left to capture: each one lowers the evaluation, the second more than the first. The
// pawns that defend them on the third rank are worth no more than on the second (the first
// pair, without the attackers), so the drop comes from the units left to the rooks.
TEST(PieceTerms, HangingUnitsLowerTheEvaluation) {
  auto eval_of = [](const char* fen) {
    setup(fen);
    return int(cur().static_eval);
  };
  EXPECT_LE(eval_of("7k/8/8/8/1N3B2/2P1P3/8/6K1 w - - 0 1"),
            eval_of("7k/8/8/8/1N3B2/8/2P1P3/6K1 w - - 0 1"));
  const int none = eval_of("1r3r1k/8/8/8/1N3B2/2P1P3/8/6K1 w - - 0 1");
  EXPECT_EQ(cur().threats & pos.board.bb[White], 0u);
  const int one = eval_of("1r3r1k/8/8/8/1N3B2/2P5/4P3/6K1 w - - 0 1");
  EXPECT_EQ(cur().threats & pos.board.bb[White], bit(F4));
  const int two = eval_of("1r3r1k/8/8/8/1N3B2/8/2P1P3/6K1 w - - 0 1");
  EXPECT_EQ(cur().threats & pos.board.bb[White], bit(B4) | bit(F4));
  EXPECT_LT(one, none);
  EXPECT_LT(two - one, one - none);
}

TEST(PieceTerms, PinsAndDiscoveries) {
  struct Case {
    const char* fen;
    Bitboard white_blockers, black_blockers;
  } cases[] = {
      {"4k3/4n3/8/8/8/8/8/4RK2 w - - 0 1", bit(E7), 0},   // black knight pinned on the file
      {"4k3/8/8/8/4N3/8/8/4RK2 w - - 0 1", bit(E4), 0},   // white knight can discover
      {"4k3/8/8/8/4N3/8/4P3/4RK2 w - - 0 1", 0, 0},       // two pieces between: nothing
      {"7k/8/8/8/3N4/8/8/R4K2 w - - 0 1", 0, 0},          // rook not on a line to the king
      {"7k/8/5n2/8/8/8/1B6/5K2 w - - 0 1", bit(F6), 0},   // bishop pins along the diagonal
      {"4k3/8/8/8/8/8/4q3/R3K2R w - - 0 1", 0, 0},        // adjacent: nothing between
      {"4r1k1/8/8/8/8/8/4B3/4K3 w - - 0 1", 0, bit(E2)},  // black rook pins the bishop
      {"8/8/8/8/1k6/8/3p4/Q3K3 w - - 0 1", 0, 0},         // queen on a line without a lone piece
      {"8/8/8/8/k7/1p6/8/3Q1K2 w - - 0 1", bit(B3), 0},   // queen on the diagonal
  };
  for (const Case& c : cases) {
    setup(c.fen);
    EXPECT_EQ(cur().blockers[White], c.white_blockers) << c.fen;
    EXPECT_EQ(cur().blockers[Black], c.black_blockers) << c.fen;
  }
}

TEST(PieceTerms, AttackSets) {
  // Every square each side attacks: pawns, pieces (through the slider sets) and king.
  setup("r3k2r/ppq2ppp/2n1bn2/2bpp3/4P3/2NP1N2/PPPBBPPP/R2QK2R w KQkq - 0 1");
  for (int c = 0; c < 2; c++) {
    Bitboard expected = 0;
    for (Square s = A1; s <= H8; ++s)
      if (square_attacked(s, Color(c), occupancy())) expected |= bit(s);
    EXPECT_EQ(cur().attacks[c], expected) << c;
  }
}

}  // namespace
