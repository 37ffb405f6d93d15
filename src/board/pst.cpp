/*
 * Builds the table from small rank, file and diagonal arrays: each white entry is a sum of terms,
 * scaled by a percentage and packed with S, and each black entry is the negated mirror image.
 * Adding the entries of all pieces, as complete_setup does, thus gives White's total minus
 * Black's, so init_pst must run before a position is set up.
 */
#include "board/pst.hpp"

#include <cstdlib>

i32 PieceSquareTable[16][64];

namespace {

// Rank arrays count from White's side, index 0 being the first rank. File arrays read the same in
// both directions, which the mirroring in init_pst relies on.
const int PawnMgRank[8] = {0, -3, -2, -1, 1, 2, 3, 0};
const int PawnMgFile[8] = {-20, -8, -2, 5, 5, -2, -8, -20};
const int PawnEgRank[8] = {0, -3, -3, -2, -1, 0, 2, 0};
const int PawnEgFile[8] = {-4, -6, -8, -10, -10, -8, -6, -4};
const int KnightMgRank[8] = {-32, -10, 6, 15, 21, 19, 10, -11};
const int KnightMgFile[8] = {-26, -10, 1, 5, 5, 1, -10, -26};
const int KnightEgDiagonal[8] = {2, 1, 0, -1, -2, -4, -7, -10};
const int KnightEgRank[8] = {-10, -5, -2, 1, 3, 5, 2, -3};
const int KnightEgFile[8] = {-4, -1, 2, 4, 4, 2, -1, -4};
const int BishopMgDiagonal[8] = {10, 5, 1, -3, -5, -7, -8, -12};
const int BackRank[8] = {-5, 0, 0, 0, 0, 0, 0, 0};
const int BishopEgDiagonal[8] = {3, 2, 0, 0, -2, -2, -3, -3};
const int RookMgFile[8] = {-4, 0, 4, 8, 8, 4, 0, -4};
const int RookEgRank[8] = {0, 0, 0, 0, 1, 1, 1, -2};
const int QueenMgDiagonal[8] = {3, 2, 1, 0, -2, -4, -7, -10};
const int QueenMgLine[8] = {-2, 0, 1, 2, 2, 1, 0, -2};
const int QueenEgDiagonal[8] = {1, 0, -1, -3, -4, -6, -8, -12};
const int QueenEgLine[8] = {-2, 0, 1, 2, 2, 1, 0, -2};
const int KingMgRank[8] = {4, 1, -2, -5, -10, -15, -25, -35};
const int KingMgFile[8] = {40, 45, 15, -5, -5, 15, 45, 40};
const int KingEgDiagonal[8] = {2, 0, -2, -5, -8, -12, -20, -30};
const int KingEgRank[8] = {-30, -5, 0, 5, 10, 5, 0, -10};
const int KingEgFile[8] = {-15, 0, 10, 15, 15, 10, 0, -15};

}  // namespace

void init_pst() {
  for (auto& row : PieceSquareTable)
    for (auto& v : row) v = 0;
  for (int s = 0; s < 64; s++) {
    int f = file_of(s), r = rank_of(s);
    // Distances from the a1-h8 and a8-h1 diagonals: e4 (f = 4, r = 3) gives d1 = 1, d2 = 0.
    int d1 = std::abs(f - r), d2 = std::abs(f + r - 7);
    int mg, eg;
    // The division truncates toward zero: a pawn on a2 gets (-3 - 20) * 71 = -1633, hence -16.
    mg = (PawnMgRank[r] + PawnMgFile[f]) * 71 / 100;
    eg = (PawnEgRank[r] + PawnEgFile[f]) * 125 / 100;
    PieceSquareTable[W_PAWN][s] = S(mg, eg);
    mg = (KnightMgRank[r] + KnightMgFile[f]) * 90 / 100;
    eg = (KnightEgDiagonal[d1] + KnightEgDiagonal[d2] + KnightEgRank[r] + KnightEgFile[f]) * 132 /
         100;
    PieceSquareTable[W_KNIGHT][s] = S(mg, eg);
    mg = (BishopMgDiagonal[d1] + BishopMgDiagonal[d2] + BackRank[r]) * 134 / 100;
    eg = (BishopEgDiagonal[d1] + BishopEgDiagonal[d2]) * 125 / 100;
    PieceSquareTable[W_LBISHOP][s] = PieceSquareTable[W_DBISHOP][s] = S(mg, eg);
    mg = RookMgFile[f] * 98 / 100;
    eg = RookEgRank[r] * 123 / 100;
    PieceSquareTable[W_ROOK][s] = S(mg, eg);
    mg = (QueenMgDiagonal[d1] + QueenMgDiagonal[d2] + QueenMgLine[f] + QueenMgLine[r] +
          BackRank[r]) *
         49 / 100;
    eg = (QueenEgDiagonal[d1] + QueenEgDiagonal[d2] + QueenEgLine[f] + QueenEgLine[r]) * 154 / 100;
    PieceSquareTable[W_QUEEN][s] = S(mg, eg);
    mg = (KingMgRank[r] + KingMgFile[f]) * 73 / 100;
    eg = (KingEgDiagonal[d1] + KingEgDiagonal[d2] + KingEgRank[r] + KingEgFile[f]) * 98 / 100;
    PieceSquareTable[W_KING][s] = S(mg, eg);
  }
  // Must precede the mirroring, which carries it to black knights on h1 and a1 as +100.
  PieceSquareTable[W_KNIGHT][A8] -= 100;
  PieceSquareTable[W_KNIGHT][H8] -= 100;
  // 63 - s also reverses the files (a2 becomes h7); with left-right symmetric values this equals a
  // plain rank flip.
  for (int c = W_PAWN; c <= W_KING; c += 2)
    for (int s = 0; s < 64; s++) PieceSquareTable[c + 1][63 - s] = -PieceSquareTable[c][s];
}
