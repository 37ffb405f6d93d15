/*
 * Holds the statistics; clear_game_tables must make the zeroed try counts nonzero before
 * history_score divides.
 */
#include "board/stats.hpp"

MoveStats stats;
