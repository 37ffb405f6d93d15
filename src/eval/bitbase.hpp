// King and pawn against king: which positions the pawn's side wins, for a white pawn.
#pragma once

#include "board/types.hpp"

struct BitbaseBuildInfo {
  int passes;
  int undecided[64];  // positions each pass found undecided when it reached them
};
extern BitbaseBuildInfo bitbase_build_info;

// [side to move: 0 pawn side, 1 lone king][pawn square][pawn side's king]: bit k set when the
// pawn side wins with the lone king on k.
extern u64 kpk_bitbase[2][64][64];

void init_bitbase();

// Black's pawns are looked up through the 180-degree rotation of the board.
template <Color PawnSide>
inline bool kpk_won(int pawn_side_to_move, Square pawn, Square strong_king, Square weak_king) {
  const int flip = PawnSide == Black ? 63 : 0;  // turns the board by half a circle
  return (kpk_bitbase[pawn_side_to_move ? 0 : 1][pawn ^ flip][strong_king ^ flip] >>
          (weak_king ^ flip)) &
         1;
}
