// The castling geometry of the game being played: where each colour's king and castling rooks
// start (set by the FEN; standard chess or Chess960) and what follows from it for the moves, the
// rights mask per square and the FEN castling field.
//
// A castling move is coded as the king's move to its castling square (g1 or c1, g8 or c8) with
// FLAG_CASTLE, whatever the start files: the king may stay where it is (from = to) or land on
// its rook's square. The rook's squares come from the geometry.
#pragma once

#include "board/position.hpp"
#include "board/tables.hpp"
#include "board/types.hpp"

// One castling of one colour.
struct CastlingMove {
  Square king_from, king_to, rook_from, rook_to;
  Bitboard must_be_empty;  // every square king and rook cross or reach, but their own two
  Bitboard king_path;      // king_from .. king_to: none of them may be attacked
};

struct CastlingRules {
  CastlingFiles files;
  CastlingMove move[2][2];  // [colour][side]
  u8 rights_mask[64];       // the rights kept when a move leaves or reaches the square
  bool standard;            // the standard files for both colours
  // UCI_Chess960: castling is written as the king taking its own rook.
  bool chess960_text;
};
extern CastlingRules castling;

// Derives the moves, the mask and `standard` from the files.
void set_castling_files(const CastlingFiles& files);

constexpr CastlingSide castling_side(Move move) {
  return file_of(move.to()) == 6 ? KING_SIDE : QUEEN_SIDE;
}

// Reads a FEN castling field against the placement `square` (up to the first blank): "-",
// K Q k q (the outermost rook of that colour on that side of its king; with UCI_Chess960 off
// only the standard king and corner rook), or the file letter of
// the rook (A-H White, a-h Black), in any order. A letter whose king or rook is not on the home
// rank, or that names a side already given, is skipped. Sets `files` (standard where no right
// says otherwise) and returns the rights.
int read_castling_field(const char* field, const u8* square, CastlingFiles& files);
// Writes the castling field of `rights` in the order K Q k q: the letter K/Q/k/q where the
// right's rook is the outermost one of its colour on that side of the king (with UCI_Chess960
// off: where it is the standard right), its file letter otherwise; "-" for none. Returns the end of the text written.
char* write_castling_field(char* out, int rights, const u8* square);

// Whether Us may castle to `side` now: the right, nothing else on the squares king and rook use,
// no square of the king's path in `enemy_attacks`, and no rook or queen check on the king's new
// square that the castling rook itself was blocking (possible only off the standard files).
template <Color Us>
inline bool can_castle(CastlingSide side, Bitboard occ, Bitboard enemy_attacks) {
  const CastlingMove& c = castling.move[Us][side];
  if (!(cur().castle_flags & castling_right(Us, side)) || (occ & c.must_be_empty) ||
      (enemy_attacks & c.king_path))
    return false;
  if (castling.standard) return true;
  constexpr Color Them = opposite<Us>;
  const Bitboard* bb = pos.board.bb;
  const Bitboard after =
      (occ ^ bit(c.king_from) ^ bit(c.rook_from)) | bit(c.king_to) | bit(c.rook_to);
  return !(rook_attacks(c.king_to, after) & (bb[own<Them>(ROOK)] | bb[own<Them>(QUEEN)]));
}
