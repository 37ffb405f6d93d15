#include "eval/bitbase.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board/position.hpp"
#include "eval/evaluate.hpp"
#include "search/tablebase.hpp"
#include "support/engine_setup.hpp"

namespace {

TEST(Bitbase, KnownPositions) {
  init_engine_for_tests();
  struct Case {
    Square king, pawn, lone;
    bool won_pawn_side_to_move, won_lone_side_to_move;
  } cases[] = {
      {E6, E5, E8, true, true},
      {E5, E6, E7, false, false},
      {D5, E4, D7, false, true},
      {A6, A5, A8, false, false},
  };
  auto mirror = [](Square s) { return Square(s ^ 56); };
  for (const Case& c : cases) {
    EXPECT_EQ(kpk_won<White>(1, c.pawn, c.king, c.lone), c.won_pawn_side_to_move)
        << c.king << " " << c.pawn;
    EXPECT_EQ(kpk_won<White>(0, c.pawn, c.king, c.lone), c.won_lone_side_to_move)
        << c.king << " " << c.pawn;
    // The same positions with colours exchanged (board seen from the other side).
    EXPECT_EQ(kpk_won<Black>(1, mirror(c.pawn), mirror(c.king), mirror(c.lone)),
              c.won_pawn_side_to_move);
    EXPECT_EQ(kpk_won<Black>(0, mirror(c.pawn), mirror(c.king), mirror(c.lone)),
              c.won_lone_side_to_move);
  }
}

#if VELK_SYZYGY

// The FEN of a king-and-pawn ending: the pawn side's king and pawn, the lone king, who moves.
std::string kpk_fen(Color pawn_side, Square pawn, Square king, Square lone, bool pawn_side_moves) {
  char board[64];
  memset(board, 0, sizeof board);
  const bool white = pawn_side == White;
  board[pawn] = white ? 'P' : 'p';
  board[king] = white ? 'K' : 'k';
  board[lone] = white ? 'k' : 'K';
  std::string fen;
  for (int rank = 7; rank >= 0; rank--) {
    int empty = 0;
    for (int file = 0; file < 8; file++) {
      const char c = board[square_at(file, rank)];
      if (!c) {
        empty++;
        continue;
      }
      if (empty) fen += char('0' + empty), empty = 0;
      fen += c;
    }
    if (empty) fen += char('0' + empty);
    if (rank) fen += '/';
  }
  fen += (pawn_side_moves == white) ? " w - - 0 1" : " b - - 0 1";
  return fen;
}

void quiet(const char*) {}

// The bitbase against the Syzygy tables, an independent verdict, on a spread of legal
// positions of either colour and either side to move.
TEST(Bitbase, AgreesWithTheTablesOnASampleOfPositions) {
  init_engine_for_tests();
  const char* const tables = VELK_SYZYGY_TABLES;
  load_tablebases(tables, strlen(tables), quiet);
  int checked = 0, won = 0;
  for (int n = 0; n < 2 * 64 * 64 * 64; n += 37) {
    const bool pawn_side_moves = n & 1;
    const Square pawn = Square((n >> 1) & 63), king = Square((n >> 7) & 63),
                 lone = Square((n >> 13) & 63);
    if (pawn < A2 || pawn > H7 || pawn == king || pawn == lone || king == lone) continue;
    for (Color side : {White, Black}) {
      const auto place = [side](Square s) { return side == White ? s : Square(s ^ 56); };
      const std::string fen =
          kpk_fen(side, place(pawn), place(king), place(lone), pawn_side_moves);
      if (!set_position(fen.c_str())) continue;  // kings touching, the side not to move in check
      evaluate();
      TablebaseVerdict verdict{};
      ASSERT_TRUE(probe_position(verdict)) << fen;
      const bool tables_say_won = pawn_side_moves ? verdict.wdl == 4 : verdict.wdl == 0;
      const bool bitbase_says_won =
          side == White ? kpk_won<White>(pawn_side_moves, place(pawn), place(king), place(lone))
                        : kpk_won<Black>(pawn_side_moves, place(pawn), place(king), place(lone));
      EXPECT_EQ(bitbase_says_won, tables_say_won) << fen;
      checked++;
      won += tables_say_won;
    }
  }
  load_tablebases("", 0, quiet);
  // Enough of both outcomes for the comparison to mean something.
  EXPECT_GT(checked, 10000);
  EXPECT_GT(won, checked / 4);
  EXPECT_GT(checked - won, checked / 10);
}

#endif

}  // namespace
