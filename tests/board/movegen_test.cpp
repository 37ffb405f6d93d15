#include "board/movegen.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "board/attack_sets.hpp"
#include "board/legality.hpp"
#include "board/makemove.hpp"
#include "board/notation.hpp"
#include "board/position.hpp"
#include "board/stats.hpp"
#include "board/tables.hpp"
#include "support/attack_oracle.hpp"
#include "support/engine_setup.hpp"
#include "support/random_walk.hpp"
#include "support/simple_movegen.hpp"

namespace {

using Words = std::vector<u32>;

class Movegen_ : public ::testing::Test {
 protected:
  void SetUp() override { init_engine_for_tests(); }
};

template <typename Gen>
Words run(Gen gen) {
  u32 list[256];
  u32* end = gen(list);
  EXPECT_EQ(*end, 0u);
  return Words(list, end);
}

Words captures(Bitboard mask) {
  cur().capture_mask = mask;
  return run(cur().turn == White ? generate_captures<White> : generate_captures<Black>);
}
Words quiet() { return run(cur().turn == White ? generate_quiet<White> : generate_quiet<Black>); }
Words positional_quiet() {
  return run(cur().turn == White ? generate_positional_quiet<White>
                                 : generate_positional_quiet<Black>);
}
Words checks(Bitboard mask) {
  cur().capture_mask = mask;
  return run(cur().turn == White ? generate_checks<White> : generate_checks<Black>);
}
Words evasions(Bitboard mask) {
  cur().capture_mask = mask;
  return run(cur().turn == White ? generate_evasions<White> : generate_evasions<Black>);
}

// The moves of `words` that pass the legality filter; fails on a duplicate.
std::set<Move> filtered(const Words& words) {
  std::set<Move> out;
  for (u32 w : words) {
    Move m = Move(w & 0xFFFF);
    if (passes_legality_filter_any(m)) {
      EXPECT_TRUE(out.insert(m).second) << "duplicate move";
    }
  }
  return out;
}

bool in_check() { return (cur().attacks[cur().turn ^ 1] & bit(king_square(cur().turn))) != 0; }

bool checks_enemy_after(Move m) {
  const Color us = cur().turn;
  play_move(m);
  bool check = square_attacked(king_square(~us), us, occupancy());
  unmake_move_any(m);
  return check;
}

std::string describe(const std::set<Move>& a, const std::set<Move>& b) {
  std::string s;
  char text[8];
  for (Move m : a)
    if (!b.count(m))
      move_to_text(m, text), s += std::string(" +") + text + "/" + std::to_string(m.flags() >> 12);
  for (Move m : b)
    if (!a.count(m))
      move_to_text(m, text), s += std::string(" -") + text + "/" + std::to_string(m.flags() >> 12);
  char fen[100];
  position_to_fen(fen);
  return s + " in " + fen;
}

// A knight promotion is generated only when the new knight checks the enemy king.
bool knight_promotion_checks(Move m) {
  return (board_tables.knight_attacks[m.to()] & bit(king_square(~cur().turn))) != 0;
}

// The legal set the generators cover: no rook or bishop promotions, knight promotions only when
// they check (and never among the evasions).
std::set<Move> generated_legal_subset(bool evading) {
  Move legal[256];
  int n = simple_legal_moves(legal);
  std::set<Move> out;
  for (int i = 0; i < n; i++) {
    int f = legal[i].flags();
    if (f == PROMO_ROOK || f == PROMO_LBISHOP || f == PROMO_DBISHOP) continue;
    if (f == PROMO_KNIGHT && (evading || !knight_promotion_checks(legal[i]))) continue;
    out.insert(legal[i]);
  }
  return out;
}

TEST_F(Movegen_, GeneratedMovesAfterTheFilterAreTheLegalMoves) {
  int positions = 0, evading = 0;
  for_each_random_position(90, 80, 7, [&] {
    positions++;
    std::set<Move> got;
    bool check = in_check();
    if (check) {
      evading++;
      got = filtered(evasions(ALL_SQUARES));
    } else {
      got = filtered(captures(pos.board.bb[cur().turn ^ 1]));
      std::set<Move> q = filtered(quiet());
      for (Move m : q) EXPECT_TRUE(got.insert(m).second) << "quiet move also among the captures";
    }
    std::set<Move> want = generated_legal_subset(check);
    ASSERT_EQ(got, want) << describe(got, want);

    // The full legal list with the under-promotions added back.
    Move legal[256], engine[256];
    int n = simple_legal_moves(legal), generated = generate_legal_moves(engine);
    ASSERT_EQ(std::set<Move>(engine, engine + generated), std::set<Move>(legal, legal + n));
    ASSERT_EQ(generated, n);
  });
  EXPECT_GT(positions, 5000);
  EXPECT_GT(evading, 200);
}

// A pawn checking from its second rank did not double-step: there is no en-passant capture onto
// a1/h8 even though "no ep square" is square 0.
TEST_F(Movegen_, NoEnPassantEvasionWithoutAnEnPassantSquare) {
  for (const char* fen : {"8/8/8/8/8/1k6/Pp6/7K b - - 0 1", "7k/pP6/1K6/8/8/8/8/8 w - - 0 1"}) {
    ASSERT_TRUE(set_position(fen));
    compute_attack_sets();
    std::set<Move> got = filtered(evasions(ALL_SQUARES));
    ASSERT_EQ(got, generated_legal_subset(true))
        << fen << describe(got, generated_legal_subset(true));
  }
}

TEST_F(Movegen_, PositionalQuietMovesAreTheQuietMovesThatGainEnough) {
  std::mt19937 rng(3);
  for (auto& row : stats.gain)
    for (auto& g : row) g = i16(int(rng() % 200) - 100);
  for_each_random_position(20, 60, 11, [&] {
    if (in_check()) return;
    cur().gain_margin = int(rng() % 120) - 60;
    Words want;
    for (u32 w : quiet()) {
      Move m = word_move(w);
      int g = stats.gain[pos.board.square[m.from()]][m.from_to()];
      if (g >= cur().gain_margin) want.push_back((u32(g + 0x4000) << 16) | m.code());
    }
    ASSERT_EQ(positional_quiet(), want);
  });
  for (auto& row : stats.gain)
    for (auto& g : row) g = 0;
}

// Every legal non-promoting move that checks and captures nothing on the mask, except those the
// generator leaves out by design: castling, en passant and double steps.
TEST_F(Movegen_, CheckGeneratorFindsTheChecks) {
  for_each_random_position(60, 80, 5, [&] {
    if (in_check()) return;
    const Bitboard enemy = pos.board.bb[cur().turn ^ 1];
    for (Bitboard mask : {enemy, Bitboard(0)}) {
      Words words = checks(mask);
      std::set<Move> got = filtered(words);
      Move legal[256];
      int n = simple_legal_moves(legal);
      std::set<Move> want;
      for (int i = 0; i < n; i++) {
        Move m = legal[i];
        if (m.flags() || (mask & bit(m.to())) ||
            (std::abs(m.to() - m.from()) == 16 && is_pawn(pos.board.square[m.from()])))
          continue;
        if (checks_enemy_after(m)) want.insert(m);
      }
      ASSERT_EQ(got, want) << describe(got, want);
      for (u32 w : words) {
        bool discovered = (cur().blockers[cur().turn] & bit(word_move(w).from())) != 0;
        EXPECT_EQ((w & 0x40000000u) != 0, discovered);
      }
    }
  });
}

TEST_F(Movegen_, NarrowEvasionsKeepCapturesInTheMaskAndQueenPromotions) {
  int seen = 0;
  for_each_random_position(90, 80, 9, [&] {
    if (!in_check()) return;
    seen++;
    const Bitboard mask = pos.board.bb[cur().turn ^ 1];
    std::set<Move> got = filtered(evasions(mask));
    std::set<Move> want;
    for (Move m : generated_legal_subset(true)) {
      int t = m.to();
      bool capture_in_mask = pos.board.square[t] && (mask & bit(t));
      bool ep_of_checker = m.is_en_passant() && (mask & bit(t ^ 8));
      if (capture_in_mask || ep_of_checker || m.flags() == PROMO_QUEEN) want.insert(m);
    }
    ASSERT_EQ(got, want) << describe(got, want);
  });
  EXPECT_GT(seen, 200);
}

struct OrderCase {
  const char* fen;
  const char* expected;  // the moves' texts in list order, space separated
};

std::string texts(const Words& words) {
  std::string s;
  char text[8];
  for (u32 w : words) {
    move_to_text(word_move(w), text);
    if (!s.empty()) s += ' ';
    s += text;
  }
  return s;
}

TEST_F(Movegen_, GenerationOrderAndScores) {
  // Castling, pushes by destination (double step first), knights, sliders by square, king.
  ASSERT_TRUE(set_position("4k3/8/8/8/8/7N/1P2P3/R3K2R w KQ - 0 1"));
  fill_attack_sets();
  EXPECT_EQ(texts(quiet()),
            "e1g1 e1c1 b2b4 b2b3 e2e4 e2e3 h3g1 h3f2 h3f4 h3g5 a1b1 a1c1 a1d1 a1a2 a1a3 a1a4 a1a5 "
            "a1a6 a1a7 a1a8 "
            "h1f1 h1g1 h1h2 e1d1 e1f1 e1d2 e1f2");
  ASSERT_TRUE(set_position("4k3/4p3/8/8/8/8/8/4K3 b - - 0 1"));
  fill_attack_sets();
  EXPECT_EQ(texts(quiet()).substr(0, 9), "e7e5 e7e6");

  // A pawn on b2 pushing to b1 next to the white king: queen promotion, then the checking knight.
  for (const char* fen : {"4k3/8/8/8/8/K7/1p6/8 b - - 0 1", "4k3/8/8/8/8/2K5/1p6/8 b - - 0 1"}) {
    ASSERT_TRUE(set_position(fen));
    fill_attack_sets();
    Words w = captures(pos.board.bb[White]);
    ASSERT_EQ(w.size(), 2u) << fen;
    EXPECT_EQ(w[0], (0x2100u << 16) | Move(B2, B1, PROMO_QUEEN).code());
    EXPECT_EQ(w[1], u32(Move(B2, B1, PROMO_KNIGHT).code()));
  }

  // Capture words carry the capture-ordering score; queen promotions that capture add the
  // victim part to 0x2100.
  ASSERT_TRUE(set_position("1r2k3/P7/8/3p4/4P3/8/8/4K3 w - - 0 1"));
  fill_attack_sets();
  Words w = captures(pos.board.bb[Black]);
  ASSERT_EQ(texts(w), "a7a8q a7b8q e4d5");
  EXPECT_EQ(w[1] >> 16, (0x2100u | (board_tables.capture_score[0][B_ROOK] >> 16)));
  EXPECT_EQ(w[2], u32(board_tables.capture_score[W_PAWN][B_PAWN]) | Move(E4, D5).code());
}

TEST_F(Movegen_, EvasionsOfADoubleStepCheck) {
  // e2-e4 checks the black king on d5 (or f5); en passant on e3 is an evasion only while e4 is in
  // the mask.
  ASSERT_TRUE(set_position("8/8/8/8/3k4/8/4P3/4K3 w - - 0 1"));
  play_move(text_to_move("e2e4"));
  ASSERT_EQ(cur().ep_square, 0);  // no black pawn beside e4: no en-passant square
  unmake_move_any(text_to_move("e2e4"));
  ASSERT_TRUE(set_position("8/8/8/3k4/5p2/8/4P3/4K3 w - - 0 1"));
  play_move(text_to_move("e2e4"));
  ASSERT_EQ(cur().ep_square, E3);
  fill_attack_sets();
  const Move ep = Move(F4, E3, FLAG_EP);
  auto has_ep = [&](Bitboard mask) {
    Words w = evasions(mask);
    return std::find_if(w.begin(), w.end(), [&](u32 x) { return word_move(x) == ep; }) != w.end();
  };
  EXPECT_TRUE(has_ep(ALL_SQUARES));
  EXPECT_TRUE(has_ep(bit(E4)));
  EXPECT_FALSE(has_ep(pos.board.bb[White] & ~bit(E4)));

  // In double check only king moves.
  ASSERT_TRUE(set_position("4k3/8/8/8/8/8/4r3/2b1K3 w - - 0 1"));
  fill_attack_sets();
  for (u32 x : evasions(ALL_SQUARES)) EXPECT_EQ(word_move(x).from(), E1);
}

}  // namespace

namespace {

TEST_F(Movegen_, FrontEndAttackSetsMatchTheOracle) {
  for_each_random_position(30, 80, 13, [&] {
    AttackSets want = attack_sets_from_scratch();
    compute_attack_sets();
    for (int c = 0; c < 2; c++) {
      ASSERT_EQ(cur().attacks[c], want.attacks[c]);
      ASSERT_EQ(cur().blockers[c], want.blockers[c]);
    }
  });
}

}  // namespace
