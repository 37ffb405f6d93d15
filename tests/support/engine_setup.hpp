// Builds every table in this test process (heap memory instead of shared regions) and sets up
// small hash tables, once.
#pragma once

void init_engine_for_tests();

#include "board/types.hpp"

// Makes `move` in the current position as the engine's own callers do: with the record's attack
// sets computed first, which make-move's debug check of the move reads.
void play_move(Move move);
