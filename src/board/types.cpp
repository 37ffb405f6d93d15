#include "board/types.hpp"

const i32 PieceValue[16] = {0,   0,   90,  90,  325, 325, 325,   325,
                            325, 325, 510, 510, 975, 975, 30000, 30000};
const i32 MaterialIndexWeight[16] = {0,   0,   11664, 104976, 1296, 3888, 81, 162,
                                     324, 648, 9,     27,     1,    3,    0,  0};
