#include "eval/evaluate.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <random>
#include <string>

#include "board/makemove.hpp"
#include "board/notation.hpp"
#include "board/position.hpp"
#include "board/stats.hpp"
#include "eval/material.hpp"
#include "eval/pawns.hpp"
#include "support/engine_setup.hpp"
#include "support/simple_movegen.hpp"

namespace {

// The same position with colours exchanged: ranks flipped, case swapped, side to move,
// castling rights and the en-passant square mirrored.
std::string mirror_fen(const char* fen) {
  char board[100], side[4], castle[8], ep[4];
  int clock = 0;  // the half-move clock damps the evaluation
  EXPECT_GE(sscanf(fen, "%99s %3s %7s %3s %d", board, side, castle, ep, &clock), 4);
  std::string ranks[8];
  int r = 0;
  for (const char* p = board; *p; p++) {
    if (*p == '/')
      r++;
    else
      ranks[r] += char(isupper(*p) ? tolower(*p) : toupper(*p));
  }
  std::string out;
  for (int i = 7; i >= 0; i--) out += ranks[i] + (i ? "/" : "");
  out += side[0] == 'w' ? " b " : " w ";
  std::string c;
  for (const char* p = "KQkq"; *p; p++)
    if (strchr(castle, isupper(*p) ? tolower(*p) : toupper(*p))) c += *p;
  out += c.empty() ? "-" : c;
  out += " ";
  if (ep[0] == '-')
    out += "-";
  else
    out += std::string(1, ep[0]) + char('1' + '8' - ep[1]);
  return out + " " + std::to_string(clock) + " 1";
}

int eval_fen(const std::string& fen) {
  EXPECT_TRUE(set_position(fen.c_str())) << fen;
  evaluate();
  return cur().static_eval;
}

class Evaluate_ : public ::testing::Test {
 protected:
  void SetUp() override { init_engine_for_tests(); }
};

TEST_F(Evaluate_, StartPositionIsZeroForEitherSide) {
  EXPECT_EQ(eval_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"), 0);
  EXPECT_EQ(eval_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1"), 0);
  EXPECT_EQ(pawn_entry->white_shelter_penalty, pawn_entry->black_shelter_penalty);
  EXPECT_EQ(pawn_entry->score, 0);
}

// Random games: the mirrored position scores the same for the side to move, and the builds
// agree on every field the evaluation leaves behind.
TEST_F(Evaluate_, ColourMirrorAndBuildsAgree) {
  // Openings and endings, so that the endgame rules and the bitbase are reached as well.
  const char* starts[] = {
      START_FEN,
      "r3k2r/pp1b1ppp/2n1pn2/q1pp4/3P4/2P1PN2/PP1NBPPP/R2QK2R w KQkq - 0 1",
      "8/5k2/8/3r4/8/4P3/3R4/4K3 w - - 0 1",
      "8/4k3/3b4/8/4P3/2B5/4K3/8 w - - 0 1",
      "8/8/4k3/8/4P3/4K3/8/8 w - - 0 1",
      "8/2p5/3k4/8/8/8/6Q1/4K3 b - - 0 1",
      "8/pp3k2/8/8/8/8/PP3K2/8 w - - 0 1",
      "8/6k1/7p/5p2/8/6P1/5PK1/2r1R3 b - - 0 1",
      "8/8/2k5/p7/P7/1K6/8/8 w - - 0 1",
      "6k1/8/6n1/8/5B2/7P/8/6K1 w - - 0 1",
  };
  std::mt19937 rng(20261222);
  const bool bmi = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
  int positions = 0;
  for (int game = 0; game < 400; game++) {
    ASSERT_TRUE(set_position(starts[game % 10]));
    for (int ply = 0; ply < 120 && ply_index() < MAX_PLY - 2; ply++) {
      Move moves[256];
      int n = simple_legal_moves(moves);
      if (n == 0) break;
      play_move(moves[rng() % n]);
      cur().eval_key = 0;
      evaluate_popcnt();
      PlyState fast = cur();
      for (void (*build)() : {evaluate_portable, evaluate_bmi}) {
        if (build == evaluate_bmi && !bmi) continue;
        // Each build computes the pawn entry as well.
        pawn_hash[cur().pawn_key & PAWN_HASH_MASK].key ^= 1;
        build();
        ASSERT_EQ(fast.static_eval, cur().static_eval);
        ASSERT_EQ(fast.attacks[0], cur().attacks[0]);
        ASSERT_EQ(fast.attacks[1], cur().attacks[1]);
        ASSERT_EQ(fast.blockers[0], cur().blockers[0]);
        ASSERT_EQ(fast.blockers[1], cur().blockers[1]);
        ASSERT_EQ(fast.threats, cur().threats);
        ASSERT_EQ(fast.passers, cur().passers);
      }

      char fen[100];
      position_to_fen(fen);
      static PositionState saved_line;
      memcpy(&saved_line, &pos, sizeof pos);
      int original = eval_fen(fen);
      std::string mirrored = mirror_fen(fen);
      ASSERT_EQ(original, eval_fen(mirrored)) << fen << "\n" << mirrored;
      memcpy(&pos, &saved_line, sizeof pos);
      positions++;
    }
  }
  EXPECT_GT(positions, 10000);
}

// King and rook against king: no pawns, so the draw weight is 36, and the scale stays 15.
TEST_F(Evaluate_, BlendDrawWeightAndFiftyMoveDamping) {
  ASSERT_TRUE(set_position("4k3/8/8/8/8/8/8/R3K3 w - - 0 1"));
  evaluate();
  const MaterialEntry m = material_table[cur().material_index];
  ASSERT_EQ(white_scale(m), 15);
  const int p = material_phase(m);
  const int blended =
      (eg_of(last_positional_sum) * (32 - p) + mg_of(last_positional_sum) * p) / 32 +
      material_score(m);
  ASSERT_GT(blended, 100);
  EXPECT_EQ(cur().static_eval, blended - 56);  // 36 * 100 / 64

  cur().reversible_plies = 100;
  cur().eval_key = 0;
  evaluate();
  const int damped = blended * 14 / 64;
  EXPECT_EQ(cur().static_eval, damped - 36 * (damped < 100 ? damped : 100) / 64);

  // Past 114 plies (reachable at the root of a long game) the damping stays at 0 and does not
  // hand the advantage to the other side; here either side could still win.
  ASSERT_TRUE(set_position("3rk3/8/8/8/8/8/8/Q3K3 w - - 0 1"));
  evaluate();
  ASSERT_GT(cur().static_eval, 100);
  for (int plies : {114, 120, 200}) {
    cur().reversible_plies = u8(plies);
    cur().eval_key = 0;
    evaluate();
    EXPECT_EQ(cur().static_eval, 0) << plies;
  }
}

TEST_F(Evaluate_, SecondCallDoesNothingAndSpecialMovesLeaveGainAlone) {
  ASSERT_TRUE(set_position("r3k2r/1P6/8/3pP3/8/8/8/R3K2R w KQkq d6 0 1"));
  struct Case {
    const char* move;
    bool changes_gain;
  } cases[] = {{"e5d6", false}, {"b7a8q", false}, {"b7b8n", false},
               {"a1a8", false}, {"e1g1", true},   {"a1a4", true}};
  for (const Case& c : cases) {
    Move m = text_to_move(c.move);
    ASSERT_NE(m, 0) << c.move;
    evaluate();
    play_move(m);
    static MoveStats before;
    memcpy(&before, &stats, sizeof stats);
    evaluate();
    EXPECT_EQ(memcmp(&before, &stats, sizeof stats) != 0, c.changes_gain) << c.move;
    // Nothing changes on a second call, not even the gain statistic.
    PlyState first = cur();
    memcpy(&before, &stats, sizeof stats);
    cur().attacks[0] = 0;  // a stale field stays stale: the call must return at once
    evaluate();
    EXPECT_EQ(cur().attacks[0], 0u);
    EXPECT_EQ(cur().static_eval, first.static_eval);
    EXPECT_EQ(memcmp(&before, &stats, sizeof stats), 0);
    unmake_move_any(m);
  }
}

}  // namespace
