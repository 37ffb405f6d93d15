#include "support/random_walk.hpp"

#include <random>

#include "board/makemove.hpp"
#include "board/position.hpp"
#include "support/attack_oracle.hpp"
#include "support/engine_setup.hpp"
#include "support/simple_movegen.hpp"

namespace {

const char* const START_POSITIONS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "8/P1k5/8/8/8/8/5Kp1/8 w - - 0 1",    // promotions both ways
    "4k3/8/8/K2pP2r/8/8/8/8 w - d6 0 1",  // en passant that exposes the king on its rank
    "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1",
    // Chess960: the king lands on its rook's square, stays where it is, swaps with its rook;
    // a queen behind the castling rook; sliders near the king's path.
    "1r2k1r1/pppppppp/8/8/8/8/PPPPPPPP/1R2K1R1 w GBgb - 0 1",
    "r5kr/pppppppp/8/8/8/8/PPPPPPPP/R5KR b HAha - 0 1",
    "rk5r/1p6/8/8/8/8/8/qR3KR1 w GBha - 0 1",
    "r2k3r/p3p1pp/8/4qn2/8/8/PPP1PP2/R2K3R w HAha - 0 1",
};

}  // namespace

void for_each_random_position(int games, int plies, unsigned seed,
                              const std::function<void()>& visit) {
  std::mt19937 rng(seed);
  constexpr int count = sizeof START_POSITIONS / sizeof START_POSITIONS[0];
  for (int g = 0; g < games; g++) {
    set_position(START_POSITIONS[g % count]);
    Move line[128];
    int depth = 0;
    for (; depth < plies; depth++) {
      fill_attack_sets();
      visit();
      Move legal[256];
      int n = simple_legal_moves(legal);
      if (n == 0) break;
      line[depth] = legal[rng() % n];
      play_move(line[depth]);
    }
    if (depth == plies) {
      fill_attack_sets();
      visit();
    }
    while (depth > 0) unmake_move_any(line[--depth]);
  }
}
