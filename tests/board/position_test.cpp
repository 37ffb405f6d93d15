#include "board/position.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "board/makemove.hpp"
#include "board/notation.hpp"
#include "board/tables.hpp"
#include "support/engine_process.hpp"
#include "support/engine_setup.hpp"
#include "support/simple_movegen.hpp"

namespace {

class Position_ : public ::testing::Test {
 protected:
  void SetUp() override { init_engine_for_tests(); }
  static void play(const char* text) {
    Move m = text_to_move(text);
    ASSERT_NE(m, Move::none());
    play_move(m);
  }
};

TEST_F(Position_, StartPosition) {
  ASSERT_TRUE(set_position(START_FEN));
  EXPECT_EQ(cur().castle_flags, 15);
  EXPECT_EQ(cur().ep_square, 0);
  EXPECT_EQ(cur().turn, White);
  EXPECT_EQ(cur().material_index, 944779);
  EXPECT_EQ(cur().pst_sum, 0);
  EXPECT_EQ(pos.board.square[C1], W_DBISHOP);
  EXPECT_EQ(pos.board.square[F1], W_LBISHOP);
  EXPECT_EQ(pos.board.square[C8], B_LBISHOP);
  EXPECT_EQ(pos.board.square[F8], B_DBISHOP);
  char fen[100];
  position_to_fen(fen);
  EXPECT_STREQ(fen, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
}

TEST_F(Position_, FenStateFields) {
  struct Case {
    const char* fen;
    int castle, ep;
  } cases[] = {
      {"4k3/8/8/3Pp3/8/8/8/4K3 w - e6 0 1", 0, E6},
      {"4k3/8/8/4p3/8/8/8/4K3 w - e6 0 1", 0, 0},  // no white pawn beside e5
      {"4k3/8/8/p7/7P/8/8/4K3 w - a6 0 1", 0, 0},  // the h-pawn is not beside a5
      {"r3k2r/8/8/8/8/8/8/R3K2R w kq - 0 1", 10, 0},
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq", 15, 0},  // missing clocks
      {"r3k2r/8/8/8/8/8/8/R3K2R w", 0, 0},        // missing castling and ep fields
      {"r3k3/8/8/8/8/8/8/4K2R w KQkq - 0 1", CASTLE_WK | CASTLE_BQ,
       0},  // rights without rooks dropped
      {"4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1", 0, E3},
      {"4k3/8/8/8/3Pp3/8/8/4K3 w - e3 0 1", 0, 0},  // not the rank a double step passes
      {"4k3/8/8/3pP3/8/8/8/4K3 b - e6 0 1", 0, 0},
      // Taking d5 would expose the capturer's king on the diagonal through d5.
      {"8/5bk1/8/2Pp4/8/1K6/8/8 w - d6 0 1", 0, 0},
      {"k7/8/8/8/3pP3/8/8/4K2B b - e3 0 1", 0, 0},
      {"8/5bk1/4p3/2Pp4/8/1K6/8/8 w - d6 0 1", 0, D6},  // e6 still covers the king
      {"8/6k1/4q3/2Pp4/8/1K6/8/8 w - d6 0 1", 0, 0},
      // d7 is occupied: the d-pawn cannot just have come from there.
      {"rnbqkb1r/pppnpppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 1", 15, 0},
      {"rnbqkbnr/pppp1ppp/8/8/3Pp3/8/PPPNPPPP/R1BQKBNR b KQkq d3 0 1", 15, 0},
      // The side to move was in check before the double step (by the queen along the sixth
      // rank, by the pawn on e7): dropped. A check by the pawn itself, or by the bishop it
      // uncovered, came with the step: kept.
      {"4k3/8/3K1q2/4pP2/8/8/8/8 w - e6 0 1", 0, 0},
      {"8/8/8/8/4Pp2/3k1Q2/8/4K3 b - e3 0 1", 0, 0},
      {"4k3/8/3K4/4pP2/8/8/8/8 w - e6 0 1", 0, 0},
      {"4k3/8/8/4pP2/3K4/8/8/8 w - e6 0 1", 0, E6},
      {"4kb2/8/8/2KPp3/8/8/8/8 w - e6 0 1", 0, E6},
      {"4r1k1/8/8/8/8/3n4/8/4K3 w - - 0 1", 0, 0},  // a double check is accepted
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(set_position(c.fen)) << c.fen;
    EXPECT_EQ(cur().castle_flags, c.castle) << c.fen;
    EXPECT_EQ(cur().ep_square, c.ep) << c.fen;
  }
}

// The half-move clock field becomes the count of reversible plies and the full-move number
// move_number; the FEN written back carries both.
TEST_F(Position_, FenHalfMoveClockAndMoveNumber) {
  const struct {
    const char* clock_and_number;
    int plies, number;
  } cases[] = {
      {" 87 60", 87, 60}, {" 0 1", 0, 1},    {" 255 200", 255, 200},
      {" 300 200", 255, 200},  // past it all the same
      {"", 0, 1},         {" x 1", 0, 1},    {" -5 1", 0, 1},        {" 12x 1", 0, 1},
      {" 9", 9, 1},       {"\t42\t7", 42, 7}, {" 3 0", 3, 1},        {" 3 12y", 3, 1},
      {" 3 -4", 3, 1},    {" 3 99999999", 3, 999999},
  };
  for (const auto& c : cases) {
    const std::string fen = std::string("4k3/8/8/8/8/8/8/R3K3 w - -") + c.clock_and_number;
    ASSERT_TRUE(set_position(fen.c_str())) << fen;
    EXPECT_EQ(cur().reversible_plies, c.plies) << fen;
    EXPECT_EQ(pos.move_number, c.number) << fen;
    char text[100];
    position_to_fen(text);
    EXPECT_EQ(std::string(text), "4k3/8/8/8/8/8/8/R3K3 w - - " + std::to_string(c.plies) + " " +
                                     std::to_string(c.number));
  }
}

TEST_F(Position_, RejectsFensThatWouldCorruptTheEngine) {
  const char* bad[] = {
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN w KQkq - 0 1",     // short rank
      "rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",    // long rank
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP w KQkq - 0 1",             // seven ranks
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR/8 w KQkq - 0 1",  // nine ranks
      "rnbqkbnr/ppppxppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",    // unknown letter
      "rnbq1bnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQ - 0 1",      // no black king
      "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBKKBNR w kq - 0 1",      // two white kings
      "P3k3/8/8/8/8/8/8/4K3 w - - 0 1",                              // pawn on the last rank
      "4k3/8/8/8/8/8/8/p3K3 w - - 0 1",                              // pawn on the first rank
      "4k3/8/8/8/8/8/8/4K2R b - - 0 1",                              // sound: accepted
      "4k3/8/8/8/8/8/8/4R1K1 w - - 0 1",                             // side not to move in check
      "4k3/8/8/8/8/8/8/4K3 x - - 0 1",                               // bad side field
      "4k3/8/8/8/8/8/8/4K3",                                         // no side field
      "QQQQQQQQ/QQQQQQQQ/Q7/8/8/8/8/k3K3 b - - 0 1",                 // 17 white units
      "k7/pppppppp/ppppppp1/8/8/8/8/7K w - - 0 1",                   // 15 black pawns
      "3r3k/8/8/8/3K4/8/8/b5b1 w - - 0 1",                           // three checkers
      "7B/8/8/8/Q2k4/1N2P3/8/3R3K b - - 0 1",                        // five checkers
      // More pieces beyond the initial set than pawns are missing (the first has 234 moves).
      "Q4Qnk/3Q2pp/1Q4Q1/4Q3/2Q4Q/Q3Q2K/6Q1/1Q1QQQ2 w - - 0 1",
      "4k3/8/8/8/8/3B4/PPPPPPPP/4KB2 w - - 0 1",    // third bishop, 8 pawns
      "4k3/8/8/8/8/8/PPPPPPPP/RN1QK1NN w - - 0 1",  // third knight, 8 pawns
      "4k3/8/8/8/8/8/PPPPPPP1/NNNQK1QR b - - 0 1",  // two extras, 7 pawns
      "4k3/8/8/8/8/P7/PPPPPPPP/4K3 w - - 0 1",      // 9 white pawns
  };
  ASSERT_TRUE(set_position("4k3/8/8/8/8/8/8/4K3 w - - 0 1"));
  u64 key = cur().key;
  int accepted = 0;
  for (const char* fen : bad) {
    if (set_position(fen)) {
      accepted++;
      EXPECT_STREQ(fen, "4k3/8/8/8/8/8/8/4K2R b - - 0 1");
      set_position("4k3/8/8/8/8/8/8/4K3 w - - 0 1");
    }
    EXPECT_EQ(cur().key, key) << fen;
  }
  EXPECT_EQ(accepted, 1);  // the one sound position in the list
}

// Promoted pieces within the missing pawns are accepted, the bishops counted by square colour;
// the most crowded such position known still fits a move list.
TEST_F(Position_, PromotedPiecesThatMissingPawnsExplain) {
  for (const char* fen :
       {"4k3/8/8/8/8/3B4/PPPPPPP1/4KB2 w - - 0 1", "4k3/8/8/8/8/8/PPPPP3/NNNQK1QR b - - 0 1",
        "4k3/8/8/8/8/8/3Q4/RNQQK1QQ w - - 0 1"})
    EXPECT_TRUE(set_position(fen)) << fen;
  ASSERT_TRUE(set_position("R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1"));
  Move moves[256];
  EXPECT_EQ(simple_legal_moves(moves), 218);
  EXPECT_GT(sizeof cur().moves / sizeof cur().moves[0], 218u);
}

// Positions no game reaches: the engine drops what it cannot handle or keeps the previous
// position, and answers "go" with a legal move of the position it holds.
TEST_F(Position_, UnreachableFensStillGetALegalBestmove) {
  struct Case {
    const char* fen;
    bool accepted;
  } cases[] = {
      {"8/5bk1/8/2Pp4/8/1K6/8/8 w - d6 0 1", true},
      {"k7/8/8/8/3pP3/8/8/4K2B b - e3 0 1", true},
      {"3r3k/8/8/8/3K4/8/8/b5b1 w - - 0 1", false},
      {"Q4Qnk/3Q2pp/1Q4Q1/4Q3/2Q4Q/Q3Q2K/6Q1/1Q1QQQ2 w - - 0 1", false},
  };
  EngineProcess engine;
  ASSERT_TRUE(engine.wait_for("Velk"));
  for (const Case& c : cases) {
    engine.send("position startpos");
    engine.send(std::string("position fen ") + c.fen);
    engine.send("go depth 8");
    std::vector<std::string> lines;
    ASSERT_TRUE(engine.wait_for("bestmove", 20000, &lines)) << c.fen;
    EXPECT_EQ(lines[0] == "info string invalid fen", !c.accepted) << c.fen;
    ASSERT_TRUE(set_position(c.accepted ? c.fen : START_FEN));
    Move moves[256];
    int n = simple_legal_moves(moves);
    bool legal = false;
    char text[8];
    for (int i = 0; i < n; i++) {
      move_to_text(moves[i], text);
      legal |= lines.back() == std::string("bestmove ") + text ||
               lines.back().rfind(std::string("bestmove ") + text + " ", 0) == 0;
    }
    EXPECT_TRUE(legal) << c.fen << ": " << lines.back();
  }
}

// Random games from varied positions: every incremental field agrees with a recomputation after
// every make, and unmake restores the board bit for bit.
TEST_F(Position_, MakeUnmakeKeepsEveryIncrementalField) {
  const char* starts[] = {
      START_FEN,
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
      "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
      "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1",
      // Chess960: castling with the king landing on its rook, staying, or swapping with it.
      "1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/1R2K1R1 w GBgb - 0 1",
      "r4kr1/pppppppp/8/8/8/8/PPPPPPPP/R5KR b HAga - 0 1",
  };
  std::mt19937 rng(11);
  for (const char* fen : starts) {
    for (int game = 0; game < 40; game++) {
      ASSERT_TRUE(set_position(fen));
      Move line[100];
      Board boards[100];
      int depth = 0;
      while (depth < 90) {
        Move moves[256];
        int n = simple_legal_moves(moves);
        if (!n) break;
        Move m = moves[rng() % n];
        boards[depth] = pos.board;
        line[depth++] = m;
        play_move(m);
        const char* err = check_incremental_fields();
        ASSERT_STREQ(err, "") << fen << " after " << depth << " plies";
        ASSERT_EQ(cur().move, m);
        // A null move now and then.
        if (rng() % 8 == 0 && depth < 90) {
          u64 parent_key = cur().key;
          int ep = cur().ep_square;
          make_null_move();
          u64 expect =
              parent_key ^ board_tables.side_key ^ (ep ? board_tables.ep_key[file_of(ep)] : 0);
          ASSERT_EQ(cur().key, expect);
          ASSERT_EQ(cur().ep_square, 0);
          ASSERT_EQ(cur().reversible_plies, 0);
          unmake_null_move();
        }
      }
      // The key reached by playing equals the key of the same position set up from its FEN.
      char text[100];
      position_to_fen(text);
      u64 played = cur().key;
      int plies = depth;
      while (depth > 0) {
        unmake_move_any(line[--depth]);
        ASSERT_EQ(memcmp(&pos.board, &boards[depth], sizeof(Board)), 0) << fen << " ply " << depth;
      }
      ASSERT_EQ(ply_index(), 0);
      if (plies < 90) continue;  // only compare full games: record 0 is replaced below
      ASSERT_TRUE(set_position(text)) << text;
      EXPECT_EQ(cur().key, played) << text;
    }
  }
}

TEST_F(Position_, CastlingRightsAndEnPassant) {
  ASSERT_TRUE(set_position("r3k2r/8/8/8/3p4/8/4P2P/R3K2R w KQkq - 0 1"));
  play("h1g1");
  EXPECT_EQ(cur().castle_flags, CASTLE_WQ | CASTLE_BK | CASTLE_BQ);
  unmake_move_any(cur().move);
  play("e1d1");
  EXPECT_EQ(cur().castle_flags, CASTLE_BK | CASTLE_BQ);
  unmake_move_any(cur().move);
  play("e1g1");
  EXPECT_EQ(cur().castle_flags, CASTLE_BK | CASTLE_BQ);
  EXPECT_EQ(pos.board.square[F1], W_ROOK);
  EXPECT_EQ(cur().reversible_plies, 1);  // no capture or pawn move: the fifty-move count goes on
  unmake_move_any(cur().move);
  play("e2e4");
  EXPECT_EQ(cur().ep_square, E3);
  EXPECT_EQ(text_to_move("d4e3").flags(), FLAG_EP);
  unmake_move_any(cur().move);
  play("h2h4");
  EXPECT_EQ(cur().ep_square, 0);
}

TEST_F(Position_, PromotionsAndTheMaterialOverflowBit) {
  ASSERT_TRUE(set_position("4k3/1P6/8/8/8/8/8/NN2K3 w - - 0 1"));
  Move m = text_to_move("b7b8n");
  EXPECT_EQ(m.flags(), PROMO_KNIGHT);
  play_move(m);
  EXPECT_TRUE(cur().material_index & MATERIAL_OVERFLOW);
  unmake_move_any(m);
  EXPECT_EQ(text_to_move("b7b8b").flags(), PROMO_DBISHOP);  // b8 is dark
  ASSERT_TRUE(set_position("4k3/P7/8/8/8/8/8/4K3 w - - 0 1"));
  EXPECT_EQ(text_to_move("a7a8b").flags(), PROMO_LBISHOP);  // a8 is light
  EXPECT_EQ(text_to_move("a7a8x").flags(), 0);
  // A third queen sets the bit; capturing one clears it again.
  ASSERT_TRUE(set_position("1r2k3/P7/8/8/8/8/8/QQ2K3 w - - 0 1"));
  play("a7a8q");
  EXPECT_TRUE(cur().material_index & MATERIAL_OVERFLOW);
  play("b8a8");
  EXPECT_FALSE(cur().material_index & MATERIAL_OVERFLOW);
  EXPECT_STREQ(check_incremental_fields(), "");
}

TEST_F(Position_, MoveText) {
  ASSERT_TRUE(set_position("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1"));
  char text[8];
  move_to_text(text_to_move("e1g1"), text);
  EXPECT_STREQ(text, "e1g1");
  EXPECT_EQ(text_to_move("e1g1").flags(), FLAG_CASTLE);
  ASSERT_TRUE(set_position("4k3/8/8/8/8/8/8/4R1K1 b - - 0 1"));
  EXPECT_EQ(text_to_move("e1g1").flags(), 0);  // a rook on e1 does not castle
}

}  // namespace
