#pragma once

// "position [startpos | fen <fen>] [moves <m1> <m2> ...]"; also sets limits.previous_game_move.
void position_command(const char* line);
