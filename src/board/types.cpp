/*
 * Gives the value and the material-index weight of each piece code.
 */
#include "board/types.hpp"

const i32 PieceValue[16] = {0,           0,           PAWN_VALUE,  PAWN_VALUE,
                            MINOR_VALUE, MINOR_VALUE, MINOR_VALUE, MINOR_VALUE,
                            MINOR_VALUE, MINOR_VALUE, ROOK_VALUE,  ROOK_VALUE,
                            QUEEN_VALUE, QUEEN_VALUE, KING_VALUE,  KING_VALUE};
// Place values of a mixed-radix number: 0 to 8 white pawns take nine steps, so Black's weight is 9
// * 11664 = 104976.
const i32 MaterialIndexWeight[16] = {0,   0,   11664, 104976, 1296, 3888, 81, 162,
                                     324, 648, 9,     27,     1,    3,    0,  0};
