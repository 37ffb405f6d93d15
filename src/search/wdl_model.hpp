// Win, draw and loss odds for a score, for UCI_ShowWDL: a logistic model of the score and the
// material left, fitted to Velk's own games (bench/wdl_fit.py).
#pragma once

// Per mille for the side to move; the three sum to exactly 1000.
struct WdlOdds {
  int win, draw, loss;
};

// The odds of `score`, in the units "score cp" prints, in a position with `material` on the
// board (see board_material). Mates and tablebase wins and losses are certain.
WdlOdds wdl_odds(int score, int material);

// The material the model counts: pawn 1, knight and bishop 3, rook 5, queen 9, both sides
// together (78 at the start).
int board_material();
