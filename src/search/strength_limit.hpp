// Playing at a chosen rating (UCI_LimitStrength, UCI_Elo): a search held to a node budget that
// grows with the rating, in one process. Below a rating where the choice ends it scores the best
// few root moves and plays one of them at random, the better ones more often, the spread
// narrowing as the rating rises. A weak level thus misses what a short search misses and
// sometimes prefers a slightly worse move, but never one that its own search sees losing much
// more than the best one.
#pragma once

#include "board/types.hpp"

// The ratings the option offers, on the scale of the public rating lists for engines.
constexpr int STRENGTH_MIN_ELO = 1350;
constexpr int STRENGTH_MAX_ELO = 2850;

// The root moves a limited search scores exactly and chooses among.
constexpr int STRENGTH_CANDIDATES = 4;

// The nodes a search at `elo` may spend (held to the range).
i64 strength_node_budget(int elo);
// The spread of the choice in centipawns: a move `d` worse than the best is chosen exp(-d/T)
// times as often as the best; 0 where the choice has ended.
int strength_temperature(int elo);
// The most a chosen move may score below the best one, in centipawns.
int strength_max_loss(int elo);

// The index, among `count` root moves with `scores` (best first), of the move to play at `elo`;
// `random_state` is the generator's state, advanced by the call.
int choose_at_strength(const int* scores, int count, int elo, u64& random_state);

// The root lines the search scores exactly: MultiPV, and at least STRENGTH_CANDIDATES when a
// limited search chooses among them.
int root_lines_wanted();

// Seeds the generator of the move choice (the front end gives it the clock when the option is
// switched on, so that two games of a match differ).
void seed_strength_choice(u64 seed);

// The end of a limited search: the result becomes the chosen move, with its score and line.
void play_at_strength();
