// Piece-square tables: packed middlegame/endgame bonuses by piece code and square.
#pragma once

#include "board/types.hpp"

extern i32 PieceSquareTable[16][64];
void init_pst();
