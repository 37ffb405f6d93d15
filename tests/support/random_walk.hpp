// Positions from random play for oracle tests: several start positions rich in castling,
// en passant, promotions and checks, played forward with uniformly random legal moves.
#pragma once

#include <functional>

// Calls `visit` at every position reached (the start positions included) with the attack and
// blocker sets of the current record recomputed from scratch. Each game is unmade afterwards.
void for_each_random_position(int games, int plies, unsigned seed,
                              const std::function<void()>& visit);
