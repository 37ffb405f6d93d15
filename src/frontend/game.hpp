// Game reset: per-game tables, optionally the hash tables, the initial position and the
// search's per-game values.
#pragma once

void reset_game(int clear_hash);
