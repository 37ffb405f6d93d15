/*
 * Builds the board diagram in one buffer and prints it, then prints the FEN and key of the current
 * position.
 */
#include <cstdio>

#include "board/position.hpp"
#include "frontend/diagnostics.hpp"
#include "platform/output.hpp"

// The board from White's side, rank 8 on top, then the FEN and the key.
void display_command() {
  // Indexed by the low four bits of a square: 2 is P, 3 is p, and bishops have two codes per
  // colour.
  static const char LETTERS[] = "..PpNnBbBbRrQqKk";
  char text[512];
  int n = 0;
  for (int rank = 7; rank >= 0; rank--) {
    n += snprintf(text + n, sizeof text - size_t(n), " %d ", rank + 1);
    for (int file = 0; file < 8; file++)
      n += snprintf(text + n, sizeof text - size_t(n), " %c",
                    LETTERS[pos.board.square[file + 8 * rank] & 15]);
    text[n++] = '\n';
  }
  n += snprintf(text + n, sizeof text - size_t(n), "    a b c d e f g h\n");
  platform::say("%.*s", n, text);

  char fen[100];
  position_to_fen(fen);
  platform::say("Fen: %s\nKey: %016llx\n", fen, (unsigned long long)cur().key);
}
