/*
 * Tests the staged move picker and the helpers it leans on by setting their answers against
 * simpler references. The references come from the move generators, an independent legal-move
 * list, and playing a move on the board and looking at the result. Everything works on the shared
 * current ply, position and history tables, so a helper that writes the capture mask or the stage
 * affects the calls after it. The fixed-position tests load a position and then fill its attack
 * sets before they query anything. The ordering tests build the expected sequence first, then set
 * the stage and drain the picker until it returns no move.
 */
#include "board/picker.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "board/legality.hpp"
#include "board/makemove.hpp"
#include "board/movegen.hpp"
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

class Picker_ : public ::testing::Test {
 protected:
  void SetUp() override { init_engine_for_tests(); }
  // The history table is global, so what a test writes would leak into the next. The value 1 means
  // no success in one try, which keeps the try byte non-zero.
  void TearDown() override {
    for (auto& row : stats.history)
      for (auto& h : row) h = 1;
  }
};

bool white() { return cur().turn == White; }

// Picks the instantiation for the side to move. The copy stops at the returned end pointer, so the
// terminating zero word is not part of the result.
Words gen(u32* (*w)(u32*), u32* (*b)(u32*)) {
  u32 list[256];
  u32* end = (white() ? w : b)(list);
  return Words(list, end);
}
// The mask stays set in the ply after the call, and a later checks() depends on it.
Words captures(Bitboard mask) {
  cur().capture_mask = mask;
  return gen(generate_captures<White>, generate_captures<Black>);
}
Words quiet() { return gen(generate_quiet<White>, generate_quiet<Black>); }
// Works with whatever capture_mask the last captures() call left in the ply.
Words checks() { return gen(generate_checks<White>, generate_checks<Black>); }

bool pseudo_legal(Move m) { return white() ? is_pseudo_legal<White>(m) : is_pseudo_legal<Black>(m); }
bool check(Move m) { return white() ? gives_check<White>(m) : gives_check<Black>(m); }
bool exchange(Move m, int t) {
  return white() ? exchange_test<White>(m, t) : exchange_test<Black>(m, t);
}
bool answers(Move m, Bitboard t) {
  return white() ? answers_threat<White>(m, t) : answers_threat<Black>(m, t);
}

Bitboard enemy() { return pos.board.bb[cur().turn ^ 1]; }

// Every move the generators can produce outside check, under-promotions added.
std::set<Move> pseudo_legal_reference() {
  std::set<Move> r;
  Words all = captures(enemy());
  Words q = quiet();
  all.insert(all.end(), q.begin(), q.end());
  for (u32 w : all) {
    // The low 16 bits of a word are the move code; the upper 16 hold its ordering score.
    Move m = Move(w & 0xFFFF);
    r.insert(m);
    if (m.flags() == PROMO_QUEEN) {
      Square f = m.from(), t = m.to();
      r.insert(Move(f, t, PROMO_ROOK));
      // The generator may already have produced this knight promotion when it gives check; the set
      // absorbs the repeat.
      r.insert(Move(f, t, PROMO_KNIGHT));
      // Bishop promotions have two flags, one per square colour, and just the one matching the
      // target square counts as pseudo-legal.
      r.insert(Move(f, t, is_light(t) ? PROMO_LBISHOP : PROMO_DBISHOP));
    }
  }
  return r;
}

// Random lists of odd and even lengths, full of equal and of negative scores: every pick is the
// word with the highest signed value among those left, swapped to the cursor.
TEST_F(Picker_, PickBestTakesTheHighestWord) {
  std::mt19937 rng(3);
  u32 list[80];
  // The cursor is pointed at a local array below and has to be put back, or the ply would keep a
  // pointer into a dead stack frame.
  const u32* const saved = cur().list_cursor;
  for (int round = 0; round < 3000; round++) {
    const int n = 1 + int(rng() % 70);
    // The codes also differ from each other, so equal scores still have one definite winner. With
    // i = 4 and a draw of 0 the score is -3000 and the word is 0xF4480005, negative when read as
    // i32.
    for (int i = 0; i < n; i++)  // few distinct scores, many ties; move codes stay non-zero
      list[i] = (u32(i16(int(rng() % 7) - 3) * 1000) << 16) | u32(1 + i);
    list[n] = 0;
    Words expected(list, list + n);
    cur().list_cursor = list;
    for (int k = 0; k < n; k++) {
      const auto top = std::max_element(expected.begin() + k, expected.end(),
                                        [](u32 a, u32 b) { return i32(a) < i32(b); });
      // Mirrors the swap pick_best must do. The whole list is compared afterwards, so shifting the
      // words instead of swapping them would fail even with the right move returned.
      std::iter_swap(expected.begin() + k, top);
      ASSERT_EQ(pick_best(), word_move(expected[k])) << "round " << round << " pick " << k;
      ASSERT_EQ(Words(list, list + n), expected);
    }
    // The cursor has now reached the zero word, which must read as no move.
    EXPECT_EQ(pick_best(), Move::none());
  }
  cur().list_cursor = const_cast<u32*>(saved);
}

TEST_F(Picker_, PseudoLegalAcceptsExactlyTheGeneratedMoves) {
  for_each_random_position(12, 50, 21, [&] {
    std::set<Move> ref = pseudo_legal_reference();
    int accepted = 0;
    // Tries each own piece against all 64 targets and all 16 flag values, including target equal
    // to origin and flags that do not fit the piece.
    for (Bitboard own = pos.board.bb[cur().turn]; own;) {
      Square f = pop_lsb(own);
      for (Square t = A1; t <= H8; ++t)
        for (int nibble = 0; nibble < 16; nibble++) {
          Move m = Move(f, t, nibble << 12);
          bool want = ref.count(m) != 0;
          ASSERT_EQ(pseudo_legal(m), want) << m;
          accepted += want;
        }
    }
    // Equal counts show that no reference move starts from a square outside the side's own pieces,
    // which the loop would have missed.
    ASSERT_EQ(accepted, int(ref.size()));
    for (int i = 0; i < 200; i++)
      ASSERT_FALSE(pseudo_legal(Move(Square(i % 64), Square(i % 64), 0)));
  });
}

// gives_check against making the move, except its stated blind spots: the castling rook, the
// pawn removed by en passant and the promotion piece (a queen checks whenever it reports one).
TEST_F(Picker_, GivesCheckAgreesWithTheBoard) {
  int checks_seen = 0;
  for_each_random_position(60, 80, 4, [&] {
    Move legal[256];
    int n = simple_legal_moves(legal);
    const Color us = cur().turn;
    for (int i = 0; i < n; i++) {
      Move m = legal[i];
      // Has to be asked before the move is made, since the question is about the position with the
      // move still to play. The side is saved in `us` because playing the move passes the turn.
      bool said = check(m);
      play_move(m);
      bool real = square_attacked(king_square(~us), us, occupancy());
      unmake_move_any(m);
      checks_seen += real;
      int f = m.flags();
      if (f == 0) {
        ASSERT_EQ(said, real) << m;
      } else if (f == FLAG_CASTLE || f == FLAG_EP || f == PROMO_QUEEN) {
        // One direction only: a reported check must be real, but a missed one is accepted.
        // Under-promotions are not compared at all.
        ASSERT_TRUE(!said || real) << m;
      }
    }
  });
  EXPECT_GT(checks_seen, 1000);
}

// On a defended square the outcome of the exchange must reach the threshold: bishop for bishop
// nets nothing, so it passes 0 and fails 1. An undefended target passes even a threshold of 10000.
// In the queen-behind-rook rows the rook takes a pawn, is retaken, and the queen retakes, leaving
// White a pawn up; that passes 0 but not 100.
TEST_F(Picker_, ExchangeTest) {
  struct Case {
    const char* fen;
    const char* move;
    int threshold;
    bool pass;
  } cases[] = {
      {"4k3/8/8/3p4/8/8/8/3RK3 w - - 0 1", "d1d5", 10000, true},  // undefended
      {"4k3/4p3/3p4/8/8/8/8/3RK3 w - - 0 1", "d1d6", 0, false},   // rook for a pawn
      {"4k3/8/2p5/3n4/4P3/8/8/4K3 w - - 0 1", "e4d5", 0, true},   // pawn takes a knight
      {"3rk3/8/8/3p4/8/8/3R4/3QK3 w - - 0 1", "d2d5", 0, true},   // queen behind the rook
      {"3rk3/8/8/3p4/8/8/3R4/3QK3 w - - 0 1", "d2d5", 100, false},
      {"3rk3/8/8/3p4/8/8/3R4/4K3 w - - 0 1", "d2d5", 0, false},
      {"3rk3/3r4/8/3p4/8/8/3R4/3QK3 w - - 0 1", "d2d5", 0, false},  // two rooks defend
      {"3rk3/8/8/3p4/4K3/8/8/8 w - - 0 1", "e4d5", 0, true},        // the king never fails
      {"4k3/8/2b5/3b4/8/5B2/8/4K3 w - - 0 1", "f3d5", 0, true},     // bishop for bishop
      {"4k3/8/2b5/3b4/8/5B2/8/4K3 w - - 0 1", "f3d5", 1, false},
      {"4k3/8/2b5/3p4/8/5B2/8/4K3 w - - 0 1", "f3d5", 0, false},  // bishop for a pawn
      {"4k3/2b5/8/4p3/3N4/8/8/4K3 w - - 0 1", "d4e6", 0, true},   // empty, undefended
      {"3rk3/8/8/8/8/3P4/4P3/4K3 b - - 0 1", "d8d3", 0, false},   // black rook for a pawn
      {"3qk3/3r4/8/8/8/3P4/8/3QK3 b - - 0 1", "d7d3", 0, true},   // black queen behind the rook
      {"q3k3/8/8/8/8/8/8/RK6 b - - 0 1", "a8a1", 0, false},       // queen taken by the king
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(set_position(c.fen)) << c.fen;
    fill_attack_sets();
    Move m = text_to_move(c.move);
    EXPECT_EQ(exchange(m, c.threshold), c.pass) << c.fen << " " << c.move << " " << c.threshold;
  }
}

// A move answers the threat when it leaves a target square or newly guards one. Guarding a target
// the piece already covered does not count: from a1 the rook sees d1 through b1 and c1, so a1b1
// gains nothing. An empty target set is never answered.
TEST_F(Picker_, AnswersThreat) {
  struct Case {
    const char* fen;
    const char* move;
    Bitboard targets;
    bool answers;
  } cases[] = {
      {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", "a1a2", bit(A1), true},  // moves away
      {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", "a1a2", 0, false},
      {"4k3/8/8/8/8/8/8/R2BK3 w - - 0 1", "a1b1", bit(D1), false},             // already guarded d1
      {"4k3/8/8/8/8/8/8/R2NK3 w - - 0 1", "a1a3", bit(D3), true},              // guards d3 from a3
      {"4k3/8/8/8/8/8/8/R1BNK3 w - - 0 1", "a1a4", bit(D4) | bit(D1), true},   // several targets
      {"4k3/8/8/8/8/8/8/R1BNK3 w - - 0 1", "a1b1", bit(D1) | bit(H8), false},  // c1 still blocks
      {"4k3/8/8/8/8/8/8/N3K3 w - - 0 1", "a1b3", bit(D4), true},
      {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", "e1e2", bit(D3), false},  // the king never
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(set_position(c.fen)) << c.fen;
    fill_attack_sets();
    EXPECT_EQ(answers(text_to_move(c.move), c.targets), c.answers) << c.fen << " " << c.move;
  }
}

// Compares whole words as signed values, so equal scores fall back to the move code, the same
// tie-break that repeated pick_best calls give.
Words sorted_desc(Words w) {
  std::sort(w.begin(), w.end(), [](u32 a, u32 b) { return i32(a) > i32(b); });
  return w;
}

std::vector<Move> moves_of(const Words& w) {
  std::vector<Move> out;
  for (u32 x : w) out.push_back(word_move(x));
  return out;
}

// The caller sets the stage first. The cap turns a picker that never runs dry into a failed
// comparison instead of a hang.
std::vector<Move> drain() {
  std::vector<Move> out;
  for (Move m; (m = white() ? next_move<White>() : next_move<Black>());) {
    out.push_back(m);
    if (out.size() > 300) break;
  }
  return out;
}

// The full-node order: winning and equal captures best first, the killers and reply moves once
// each, the quiet moves (generation order with node_flags bit 0), then the losing captures.
TEST_F(Picker_, FullNodeOrder) {
  std::mt19937 rng(17);
  // Gives 0 to 39 successes in 40 tries, so successes never exceed tries. The best entry, 0x2728,
  // scores 256 * 39 / 40 = 249, below the 0xFE and 0xFF given to killers.
  for (auto& row : stats.history)
    for (auto& h : row) h = u16((rng() % 40) << 8 | 40);
  int stored_returned = 0;
  for_each_random_position(40, 60, 8, [&] {
    if (cur().attacks[cur().turn ^ 1] & bit(king_square(cur().turn))) return;
    Words caps = captures(enemy());
    Words quiets = quiet();
    Words pass, fail;
    // Splits at threshold 0: captures that at least break even come first, the rest are held back
    // until after the quiet moves.
    for (u32 w : caps) (exchange(word_move(w), 0) ? pass : fail).push_back(w);

    // Stored moves: a mix of quiet moves, captures and moves from nowhere, with repeats.
    auto pick = [&]() -> Move {
      switch (rng() % 4) {
        case 0:
          return quiets.empty() ? Move::none() : word_move(quiets[rng() % quiets.size()]);
        case 1:
          return caps.empty() ? Move::none() : word_move(caps[rng() % caps.size()]);
        case 2:
          // Any 16-bit pattern, to prove that a stale or senseless stored move is filtered out
          // before it is returned.
          return Move(u16(rng()));
        default:
          return Move::none();
      }
    };
    PlyState& st = cur();
    st.killer[0] = pick();
    // One time in four a slot copies the one before it, so the same move can sit in several slots
    // and must still come out once.
    st.killer[1] = rng() % 4 ? pick() : st.killer[0];
    st.reply_move[0] = rng() % 4 ? pick() : st.killer[1];
    st.reply_move[1] = rng() % 4 ? pick() : st.reply_move[0];
    const bool unsorted = rng() % 2;
    st.node_flags = unsorted ? NODE_FLAG_UNSORTED_QUIETS : 0;

    std::vector<Move> want = moves_of(sorted_desc(pass));
    std::set<Move> stored;
    for (Move m : {st.killer[0], st.killer[1], st.reply_move[0], st.reply_move[1]}) {
      // A Chess960 castling may take the king to its own rook's square.
      bool quiet_here = m && (!pos.board.square[m.to()] || m.is_castling()) &&
                        !m.is_special() && pseudo_legal(m);
      // Only the first appearance of a move is expected, in slot order.
      if (quiet_here && stored.insert(m).second) want.push_back(m), stored_returned++;
    }
    for (Move m : moves_of(unsorted ? quiets : sorted_desc(quiets)))
      if (m != st.killer[0] && m != st.killer[1] && m != st.reply_move[0] && m != st.reply_move[1])
        want.push_back(m);
    for (Move m : moves_of(sorted_desc(fail))) want.push_back(m);

    st.stage = STAGE_FULL;
    std::vector<Move> got = drain();
    ASSERT_EQ(got, want);
    std::set<Move> unique(got.begin(), got.end());
    // A generated move lost between the stages would make this count fall short.
    ASSERT_EQ(unique.size(), caps.size() + quiets.size());
    ASSERT_EQ(white() ? next_move<White>() : next_move<Black>(), Move::none());  // stays exhausted
  });
  EXPECT_GT(stored_returned, 500);
}

TEST_F(Picker_, CaptureThenCheckStagesAndEvasions) {
  for_each_random_position(20, 60, 12, [&] {
    PlyState& st = cur();
    st.killer[0] = st.killer[1] = Move::none();
    if (st.attacks[st.turn ^ 1] & bit(king_square(st.turn))) {
      st.stage = STAGE_EVASIONS;
      std::vector<Move> got = drain();
      Move legal[256];
      int n = simple_legal_moves(legal);
      std::set<Move> legal_set(legal, legal + n);
      // Evasions may still include moves the legality filter rejects, so this checks that nothing
      // else illegal appears, not that the list is complete.
      for (Move m : got) ASSERT_TRUE(legal_set.count(m) || !passes_legality_filter_any(m)) << m;
      return;
    }
    Bitboard mask =
        enemy() & ~pos.board.bb[PAWN + (st.turn ^ 1)];  // pieces only, as a caller might
    // Must run before checks() below, which reads the mask set here. With pawns outside the mask,
    // a checking capture of a pawn is expected among the checks.
    Words caps = sorted_desc(captures(mask));
    std::vector<Move> want = moves_of(caps);
    for (Move m : moves_of(sorted_desc(checks()))) want.push_back(m);
    st.capture_mask = mask;
    st.stage = STAGE_CAPTURES_CHECKS;
    ASSERT_EQ(drain(), want);
  });
}

TEST_F(Picker_, QuietScoresAndHistoryUpdates) {
  ASSERT_TRUE(set_position("4k3/8/8/8/8/8/4P3/4K1N1 w - - 0 1"));
  fill_attack_sets();
  stats.history[W_KNIGHT][F3] = 0x0106;  // 1 success in 6 tries: 256 / 6
  stats.history[W_KNIGHT][H3] = 0x0306;  // 3 in 6: 128
  cur().killer[0] = Move(E2, E4);
  cur().killer[1] = Move(E1, D1);
  // The words start with no score; scoring fills the upper halves in place and stops at the zero
  // word.
  u32 list[] = {Move(E2, E4).code(), Move(E1, D1).code(), Move(G1, H3).code(),
                Move(G1, F3).code(), Move(E2, E3).code(), 0};
  score_quiet_moves(list);
  EXPECT_EQ(list[0] >> 16, 0xFFu);
  EXPECT_EQ(list[1] >> 16, 0xFEu);
  EXPECT_EQ(list[2] >> 16, 128u);
  EXPECT_EQ(list[3] >> 16, 42u);
  EXPECT_EQ(list[4] >> 16, 0u);

  u16& h = stats.history[W_ROOK][A1];
  // The high byte counts successes and the low byte tries: here 1 in 254.
  h = 0x01FE;
  history_try(W_ROOK, A1);
  EXPECT_EQ(h, 0x01FF);
  // Halving 0x01FF gives 0 successes and 127 tries, and the new try makes 0x0080.
  history_try(W_ROOK, A1);  // a full try byte is halved first
  EXPECT_EQ(h, 0x0080);
  // A success also counts as a try: 254 and 255 both halve to 127, then each goes up by one to
  // 0x80.
  h = 0xFEFF;
  history_success(W_ROOK, A1);
  EXPECT_EQ(h, 0x8080);
  std::mt19937 rng(1);
  for (int i = 0; i < 5000; i++) {
    rng() % 3 ? history_try(W_ROOK, A1) : history_success(W_ROOK, A1);
    // Successes never exceed tries and tries never reach zero, so the success ratio stays defined
    // and at most one, whatever the mix of updates.
    ASSERT_LE(h >> 8, h & 0xFF);
    ASSERT_NE(h & 0xFF, 0);
  }
}

}  // namespace
