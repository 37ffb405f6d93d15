/*
 * Sets up the board for the next search from the FEN or the start position, then plays the listed
 * moves one by one, each looked up among the legal moves of the board reached so far; a bad move
 * ends the command but leaves the earlier ones played.
 */
#include "frontend/position_command.hpp"

#include <cstring>

#include "board/attack_sets.hpp"
#include "board/legality.hpp"
#include "board/makemove.hpp"
#include "board/notation.hpp"
#include "board/position.hpp"
#include "parallel/hash.hpp"
#include "platform/output.hpp"
#include "search/control.hpp"

namespace {

// The move only when it is legal here, otherwise 0. A promotion must name its piece.
Move legal_move(Move move) {
  compute_attack_sets();
  Move legal[256];
  int n = generate_legal_moves(legal);
  for (int i = 0; i < n; i++)
    if (legal[i] == move) return move;
  return Move::none();
}

void report_illegal(const char* text) {
  char word[32];
  int n = 0;
  while (text[n] && !is_blank(text[n]) && n < 31) word[n] = text[n], n++;
  word[n] = 0;
  platform::say("info string illegal move %s\n", word);
}

}  // namespace

void position_command(const char* line) {
  const char* fen = strstr(line, "fen ");
  const char* moves = strstr(line, "moves ");
  if (!set_position(fen ? fen + 4 : START_FEN)) {
    platform::say("info string invalid fen\n");
    return;
  }
  advance_date();
  limits.previous_game_move = Move::none();
  if (!moves) return;

  Move last = Move::none();
  const char* p = moves + 6;
  while (is_blank(*p)) p++;
  while (*p) {
    int length = 0;
    if (!is_move_text(p, &length)) {
      report_illegal(p);
      return;
    }
    Move move = legal_move(text_to_move(p));
    if (!move) {
      report_illegal(p);
      return;
    }
    // Stays one move behind: after e2e4 e7e5 g1f3 it holds e7e5, after a single move none.
    limits.previous_game_move = last;
    // Must precede the make, while turn is still the side playing the move.
    count_game_move(cur().turn);
    make_move_any(move);
    // Copying the new position back to entry 0 keeps a long move list from using up the ply array.
    pos.ply[0] = pos.ply[1];
    pos.cur = pos.ply;
    compact_key_history();
    last = move;
    p += length;
    while (is_blank(*p)) p++;
  }
}
