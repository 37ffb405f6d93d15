#pragma once

#include "board/types.hpp"

// "position [startpos | fen <fen>] [moves <m1> <m2> ...]".
void position_command(const char* line);
// The move before the last of the latest position command's list (0 for fewer than two).
extern Move previous_game_move;
