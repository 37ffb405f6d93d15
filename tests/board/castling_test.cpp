#include "board/castling.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board/attack_sets.hpp"
#include "board/makemove.hpp"
#include "board/notation.hpp"
#include "board/picker.hpp"
#include "board/position.hpp"
#include "support/engine_setup.hpp"
#include "support/simple_movegen.hpp"

namespace {

class Castling_ : public ::testing::Test {
 protected:
  void SetUp() override { init_engine_for_tests(); }
  void TearDown() override {
    castling.chess960_text = false;
    set_position(START_FEN);
  }
};

std::string fen_now() {
  char fen[100];
  position_to_fen(fen);
  return fen;
}

// The castling field of a FEN.
std::string castling_field(const std::string& fen) {
  const size_t start = fen.find(' ', fen.find(' ') + 1) + 1;
  return fen.substr(start, fen.find(' ', start) - start);
}

std::string text_of(Move m) {
  char text[8];
  move_to_text(m, text);
  return text;
}

bool pseudo_legal(Move m) {
  return cur().turn == White ? is_pseudo_legal<White>(m) : is_pseudo_legal<Black>(m);
}

// Standard, X-FEN and Shredder-FEN fields give the same position and key, and the set-up writes
// KQkq back, or the rook's file where KQkq would name another rook. With UCI_Chess960 off, K and
// Q name only the standard rights (king on e1, rook in the corner): a FEN that keeps "KQkq" after
// the king has moved gets no castling a standard interface would call illegal.
TEST_F(Castling_, FenFieldFormsAndRoundTrips) {
  struct Case {
    bool chess960;
    const char* fen;
    int rights;
    const char* written;  // castling field of position_to_fen
  } cases[] = {
      {true, "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", 15, "KQkq"},
      {true, "r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1", 15, "KQkq"},
      {true, "r3k2r/8/8/8/8/8/8/R3K2R w kqKQ - 0 1", 15, "KQkq"},  // any order
      {true, "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w KQkq - 0 1", 15, "KQkq"},
      {true, "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1", 15, "KQkq"},
      // Two rooks on the king's side: F is the inner one, K (or G) the outer one.
      {true, "1r1k1rr1/ppppppp1/8/8/8/8/PPPPPPP1/1R1K1RR1 w FBfb - 0 1", 15, "FQfq"},
      {true, "1r1k1rr1/ppppppp1/8/8/8/8/PPPPPPP1/1R1K1RR1 w FQfq - 0 1", 15, "FQfq"},
      {true, "1r1k1rr1/ppppppp1/8/8/8/8/PPPPPPP1/1R1K1RR1 w GBgb - 0 1", 15, "KQkq"},
      {true, "1r1k1rr1/ppppppp1/8/8/8/8/PPPPPPP1/1R1K1RR1 w Kq - 0 1", CASTLE_WK | CASTLE_BQ, "Kq"},
      {false, "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", 15, "KQkq"},
      {false, "r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1", 15, "KQkq"},
      {false, "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w KQkq - 0 1", 0, "-"},
      {false, "bbqnnrkr/pppppppp/8/8/8/8/PPPPPPPP/BBQNNRKR w HFhf - 0 1", 15, "HFhf"},
      {false, "r4rk1/8/8/8/8/8/8/R4RK1 w KQkq - 0 1", 0, "-"},  // castled, field left as it was
      {false, "r3k1r1/8/8/8/8/8/8/R3K1R1 w KQkq - 0 1", CASTLE_WQ | CASTLE_BQ, "Qq"},
  };
  for (const Case& c : cases) {
    castling.chess960_text = c.chess960;
    ASSERT_TRUE(set_position(c.fen)) << c.fen;
    EXPECT_EQ(cur().castle_flags, c.rights) << c.fen;
    const std::string out = fen_now();
    EXPECT_EQ(castling_field(out), c.written) << c.fen;
    const u64 key = cur().key;
    const CastlingFiles files = castling.files;
    ASSERT_TRUE(set_position(out.c_str())) << out;
    EXPECT_EQ(cur().key, key) << out;
    EXPECT_EQ(memcmp(&castling.files, &files, sizeof files), 0) << out;
    EXPECT_EQ(fen_now(), out);
  }
  // The key is the standard one for a standard FEN, and the castling rights alone decide it.
  castling.chess960_text = false;
  ASSERT_TRUE(set_position("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1"));
  EXPECT_EQ(cur().key, 0x6e734e8560530659ULL);
  EXPECT_TRUE(castling.standard);
}

// Rights whose king or rook is not where the letter says are dropped; nothing is refused for it.
TEST_F(Castling_, RightsWithoutTheirKingOrRookAreDropped) {
  castling.chess960_text = true;
  struct Case {
    const char* fen;
    int rights;
  } cases[] = {
      {"1r2k3/8/8/8/8/8/8/1R2K1R1 w GBgb - 0 1", CASTLE_WK | CASTLE_WQ | CASTLE_BQ},  // no g8
      {"1r4r1/4k3/8/8/8/8/8/1R2K1R1 w GBgb - 0 1", CASTLE_WK | CASTLE_WQ},  // king off its rank
      {"4k3/8/8/8/8/8/8/R3K3 w K - 0 1", 0},             // no rook on the king's side
      {"4k3/8/8/8/8/8/8/R3K3 w H - 0 1", 0},             // h1 is empty
      {"4k3/8/8/8/8/8/8/R3KN2 w F - 0 1", 0},            // f1 holds a knight
      {"4k3/8/8/8/8/8/8/R3K3 w E - 0 1", 0},             // the king's own file
      {"4k3/8/8/8/8/8/8/K1R3R1 w KQ - 0 1", CASTLE_WK},  // no rook beyond the king on a1
      {"4k3/8/8/8/8/8/8/K1R3R1 w GC - 0 1", CASTLE_WK},  // one right a side: G is read first
      {"4k3/8/8/8/8/8/8/R3K2R w KQkq - 0 1", CASTLE_WK | CASTLE_WQ},  // no black rooks
      {"4k3/8/8/8/8/8/8/R3K2R w xK9-Q# - 0 1", CASTLE_WK | CASTLE_WQ},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(set_position(c.fen)) << c.fen;
    EXPECT_EQ(cur().castle_flags, c.rights) << c.fen;
    ASSERT_TRUE(set_position(fen_now().c_str())) << fen_now();
    EXPECT_EQ(cur().castle_flags, c.rights) << c.fen;
  }
  EXPECT_FALSE(set_position("rk4kr/8/8/8/8/8/8/RK4KR w HAha - 0 1"));  // two kings a side
}

// Castling is king takes rook in Chess960 mode and off the standard files; e1g1 in standard
// chess, where king takes rook is read as castling too.
TEST_F(Castling_, MoveTextInBothModes) {
  struct Case {
    const char* fen;
    const char* standard_text;  // the castling as written with UCI_Chess960 off
    const char* chess960_text;
    const char* also_read;  // another text read as the same castling, or ""
    Square king_after, rook_after;
  } cases[] = {
      {"r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq - 0 1", "e1g1", "e1h1", "", G1, F1},
      {"r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R b KQkq - 0 1", "e8c8", "e8a8", "", C8, D8},
      {"1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/1R2K1R1 w GBgb - 0 1", "e1b1", "e1b1", "e1c1", C1, D1},
      {"r5kr/pppppppp/8/8/8/8/PPPPPPPP/R5KR w HAha - 0 1", "g1h1", "g1h1", "", G1,
       F1},  // the king stays
      {"r4kr1/pppppppp/8/8/8/8/PPPPPPPP/R4KR1 w GAga - 0 1", "f1g1", "f1g1", "", G1, F1},
      {"rk5r/pppppppp/8/8/8/8/PPPPPPPP/RK5R b KQkq - 0 1", "b8a8", "b8a8", "", C8, D8},
      // Each castling is spelled by its own files, whatever the game's other rights are.
      {"1r2k3/8/8/8/8/8/8/4K2R w Kb - 0 1", "e1g1", "e1h1", "", G1, F1},
      {"1r2k3/8/8/8/8/8/8/4K2R b Kb - 0 1", "e8b8", "e8b8", "e8c8", C8, D8},
      {"4k3/8/8/8/8/8/8/R3K1R1 w GQ - 0 1", "e1c1", "e1a1", "", C1, D1},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(set_position(c.fen)) << c.fen;
    for (bool chess960 : {false, true}) {
      castling.chess960_text = chess960;
      const char* text = chess960 ? c.chess960_text : c.standard_text;
      const Move m = text_to_move(text);
      EXPECT_TRUE(m.is_castling()) << c.fen << " " << text;
      EXPECT_EQ(text_of(m), text) << c.fen;
      EXPECT_EQ(text_to_move(chess960 ? c.standard_text : c.chess960_text), m) << c.fen;
      if (*c.also_read) {
        EXPECT_EQ(text_to_move(c.also_read), m) << c.fen;
      }
      compute_attack_sets();
      EXPECT_TRUE(pseudo_legal(m)) << c.fen << " " << text;
      const Board before = pos.board;
      play_move(m);
      EXPECT_EQ(pos.board.piece_on(c.king_after), c.standard_text[1] == '1' ? W_KING : B_KING);
      EXPECT_EQ(pos.board.piece_on(c.rook_after), c.standard_text[1] == '1' ? W_ROOK : B_ROOK);
      EXPECT_STREQ(check_incremental_fields(), "") << c.fen;
      EXPECT_EQ(cur().castle_flags & (c.standard_text[1] == '1' ? 5 : 10), 0) << c.fen;
      unmake_move_any(m);
      EXPECT_EQ(memcmp(&before, &pos.board, sizeof before), 0) << c.fen;
    }
  }
  // King takes rook is a castling only where the right is held.
  ASSERT_TRUE(set_position("4k3/8/8/8/8/8/8/R3K2R w Q - 0 1"));
  compute_attack_sets();
  EXPECT_FALSE(pseudo_legal(text_to_move("e1h1")));
  EXPECT_TRUE(pseudo_legal(text_to_move("e1a1")));
}

// A castling coded for another game's files (a hash move from elsewhere) is not accepted here.
TEST_F(Castling_, CastlingOfOtherFilesIsNotPseudoLegal) {
  ASSERT_TRUE(set_position("1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/1R2K1R1 w GBgb - 0 1"));
  compute_attack_sets();
  EXPECT_TRUE(pseudo_legal(Move(E1, G1, FLAG_CASTLE)));
  EXPECT_TRUE(pseudo_legal(Move(E1, C1, FLAG_CASTLE)));
  ASSERT_TRUE(set_position("r5kr/pppppppp/8/8/8/8/PPPPPPPP/R5KR w HAha - 0 1"));
  compute_attack_sets();
  EXPECT_TRUE(pseudo_legal(Move(G1, G1, FLAG_CASTLE)));
  for (Move m : {Move(E1, G1, FLAG_CASTLE), Move(E1, C1, FLAG_CASTLE),
                 Move(G1, H1, FLAG_CASTLE), Move(G1, A1, FLAG_CASTLE),
                 Move(F1, G1, FLAG_CASTLE)})
    EXPECT_FALSE(pseudo_legal(m)) << text_of(m);
}

}  // namespace
