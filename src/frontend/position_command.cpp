#include "frontend/position_command.hpp"

#include <cstring>

#include "board/makemove.hpp"
#include "board/notation.hpp"
#include "board/position.hpp"
#include "parallel/hash.hpp"
#include "platform/output.hpp"

Move previous_game_move;

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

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
  previous_game_move = 0;
  if (!moves) return;

  Move last = 0;
  const char* p = moves + 6;
  while (is_blank(*p)) p++;
  while (*p) {
    int length = 0;
    if (!is_move_text(p, &length)) {
      report_illegal(p);
      return;
    }
    Move move = text_to_move(p);
    previous_game_move = last;
    make_move_any(move);
    pos.ply[0] = pos.ply[1];
    pos.cur = pos.ply;
    compact_key_history();
    last = move;
    p += length;
    while (is_blank(*p)) p++;
  }
}
