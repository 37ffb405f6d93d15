/*
 * Counts legal move paths by making and unmaking moves on the shared current position, which each
 * count leaves as it found it. perft_any picks the colour from the side to move, and the template
 * flips it at each ply below. The command splits the count by root move, prints each share and
 * then their sum.
 */
#include "frontend/perft.hpp"

#include "board/legality.hpp"
#include "board/makemove.hpp"
#include "board/notation.hpp"
#include "board/position.hpp"
#include "eval/evaluate.hpp"
#include "frontend/diagnostics.hpp"
#include "frontend/uci.hpp"
#include "platform/output.hpp"

namespace {

template <Color Us>
u64 perft_node(int depth, PrepareFn prepare) {
  if (depth == 0) return 1;
  // The sets belong to one position, so they are filled again at every node before its moves are
  // generated.
  prepare();
  Move moves[256];
  int n = generate_legal_moves(moves);
  u64 total = 0;
  for (int i = 0; i < n; i++) {
    make_move<Us>(moves[i]);
    total += perft_node<opposite<Us>>(depth - 1, prepare);
    unmake_move<Us>(moves[i]);
  }
  return total;
}

u64 perft_any(int depth, PrepareFn prepare) {
  return cur().turn == White ? perft_node<White>(depth, prepare)
                             : perft_node<Black>(depth, prepare);
}

}  // namespace

u64 perft(int depth, PrepareFn prepare) { return perft_any(depth, prepare); }

int perft_divide(int depth, PrepareFn prepare, Move* moves, u64* counts) {
  // Depth 0 has no root moves to split by, and depth - 1 would start the recursion below the depth
  // == 0 test that ends it.
  if (depth < 1) return 0;
  prepare();
  int n = generate_legal_moves(moves);
  for (int i = 0; i < n; i++) {
    make_move_any(moves[i]);
    counts[i] = perft_any(depth - 1, prepare);
    unmake_move_any(moves[i]);
  }
  return n;
}

void perft_command(const char* line) {
  const i64 requested = read_integer(line + 5);  // after "perft"
  if (requested < 1) return;
  // The count reads no input: a depth no position's count is wanted for would block the engine.
  if (requested > MAX_PERFT_DEPTH) {
    platform::say("info string perft depth refused: at most %d\n", MAX_PERFT_DEPTH);
    return;
  }
  const int depth = int(requested);
  Move moves[256];
  u64 counts[256];
  int n = perft_divide(depth, evaluate, moves, counts);
  u64 total = 0;
  char text[8];
  for (int i = 0; i < n; i++) {
    move_to_text(moves[i], text);
    platform::say("%s: %llu\n", text, static_cast<unsigned long long>(counts[i]));
    total += counts[i];
  }
  platform::say("\nNodes searched: %llu\n", static_cast<unsigned long long>(total));
}
