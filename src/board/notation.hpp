// Coordinate move text (e2e4, e7e8q), and the blank that separates words in every command.
#pragma once

#include "board/types.hpp"

// Words of FEN and UCI text are separated by spaces and tabs.
constexpr bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Writes the move's text into `buffer` (6 bytes). Castling is the king's two-square step
// (e1g1) from the standard king and rook files, the king taking its own rook (e1h1, b1a1) with
// UCI_Chess960 on or when that castling's king or rook starts on another file.
void move_to_text(Move move, char* buffer);
// Reads a move against the current position. Returns 0 unless `text` starts with
// [a-h][1-8][a-h][1-8]; a fifth character other than q, r, b, n is ignored. Both castling texts
// are read as castling: a king's two-square step, and the king taking its own castling rook.
Move text_to_move(const char* text);
// True when `text` (NUL- or blank-terminated) is [a-h][1-8][a-h][1-8] with an optional [qrbn].
bool is_move_text(const char* text, int* length);
