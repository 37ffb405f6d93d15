// Builds every table in this test process (heap memory instead of shared regions) and sets up
// small hash tables, once.
#pragma once

#include <ostream>

#include "board/types.hpp"

void init_engine_for_tests();

// Makes `move` in the current position as the engine's own callers do: with the record's attack
// sets computed first, which make-move's debug check of the move reads.
void play_move(Move move);

// Moves in test containers and failure messages: ordered and printed by their code.
inline bool operator<(Move a, Move b) { return a.code() < b.code(); }
inline std::ostream& operator<<(std::ostream& os, Move m) { return os << m.code(); }
