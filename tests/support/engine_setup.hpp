// Builds every table in this test process (heap memory instead of shared regions) and sets up
// small hash tables, once.
#pragma once

#include <ostream>

#include "board/types.hpp"

void init_engine_for_tests();

// Moves in test containers and failure messages: ordered and printed by their code.
inline bool operator<(Move a, Move b) { return a.code() < b.code(); }
inline std::ostream& operator<<(std::ostream& os, Move m) { return os << m.code(); }
