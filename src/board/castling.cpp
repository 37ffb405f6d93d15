#include "board/castling.hpp"

#include <cstring>
#include <initializer_list>
#include <utility>

CastlingRules castling;

namespace {

constexpr int KING_TO_FILE[2] = {6, 2};  // [side]: g, c
constexpr int ROOK_TO_FILE[2] = {5, 3};  // [side]: f, d

// The squares of a home rank from file a to file b, both included.
Bitboard rank_span(int home, int a, int b) {
  if (a > b) std::swap(a, b);
  Bitboard s = 0;
  for (int f = a; f <= b; f++) s |= bit(home + f);
  return s;
}

Square home_square(Color c, int file) { return square_at(file, c == White ? 0 : 7); }

Piece own_piece(Color c, Piece white_code) { return Piece(int(white_code) + c); }

// The file of c's king on its home rank, -1 when it stands elsewhere.
int king_file_on_home_rank(const u8* square, Color c) {
  for (int f = 0; f < 8; f++)
    if (square[home_square(c, f)] == own_piece(c, KING)) return f;
  return -1;
}

// The outermost rook of colour c on its home rank beyond `king_file` towards `side`, -1 if none.
int outermost_rook(const u8* square, Color c, int king_file, CastlingSide side) {
  const int step = side == KING_SIDE ? -1 : 1;
  for (int f = side == KING_SIDE ? 7 : 0; f != king_file; f += step)
    if (square[home_square(c, f)] == own_piece(c, ROOK)) return f;
  return -1;
}

// In a standard game K and Q name only what they always meant: king on e1, rook in the corner.
bool is_standard_right(Color c, CastlingSide side, int king_file, int rook_file) {
  return king_file == STANDARD_CASTLING_FILES.king[c] &&
         rook_file == STANDARD_CASTLING_FILES.rook[c][side];
}

}  // namespace

void set_castling_files(const CastlingFiles& files) {
  castling.files = files;
  memset(castling.rights_mask, 0xFF, sizeof castling.rights_mask);
  for (Color c : {White, Black}) {
    const int home = c == White ? 0 : 56;
    const Square king_from = home_square(c, files.king[c]);
    castling.rights_mask[king_from] &=
        u8(~(castling_right(c, KING_SIDE) | castling_right(c, QUEEN_SIDE)));
    for (CastlingSide side : CASTLING_SIDES) {
      CastlingMove& m = castling.move[c][side];
      m.king_from = king_from;
      m.king_to = home_square(c, KING_TO_FILE[side]);
      m.rook_from = home_square(c, files.rook[c][side]);
      m.rook_to = home_square(c, ROOK_TO_FILE[side]);
      m.king_path = rank_span(home, files.king[c], KING_TO_FILE[side]);
      m.must_be_empty = (m.king_path | rank_span(home, files.rook[c][side], ROOK_TO_FILE[side])) &
                        ~(bit(m.king_from) | bit(m.rook_from));
      castling.rights_mask[m.rook_from] &= u8(~castling_right(c, side));
    }
  }
  castling.standard = memcmp(&files, &STANDARD_CASTLING_FILES, sizeof files) == 0;
}

int read_castling_field(const char* field, const u8* square, CastlingFiles& files) {
  files = STANDARD_CASTLING_FILES;
  int rights = 0;
  for (const char* p = field; *p && *p != ' ' && *p != '\t'; p++) {
    const char letter = *p;
    const bool white = letter >= 'A' && letter <= 'Z';
    const Color c = white ? White : Black;
    const char upper = white ? letter : char(letter - 'a' + 'A');
    const int king_file = king_file_on_home_rank(square, c);
    if (king_file < 0) continue;
    int rook_file = -1;
    CastlingSide side = KING_SIDE;
    if (upper == 'K' || upper == 'Q') {
      side = upper == 'K' ? KING_SIDE : QUEEN_SIDE;
      rook_file = outermost_rook(square, c, king_file, side);
      // A sloppy FEN that keeps "KQkq" after the king has moved must not give a standard game
      // a castling its interface would reject as an illegal move.
      if (!castling.chess960_text && !is_standard_right(c, side, king_file, rook_file))
        rook_file = -1;
    } else if (upper >= 'A' && upper <= 'H' && upper - 'A' != king_file &&
               square[home_square(c, upper - 'A')] == own_piece(c, ROOK)) {
      rook_file = upper - 'A';
      side = rook_file > king_file ? KING_SIDE : QUEEN_SIDE;
    }
    if (rook_file < 0 || (rights & castling_right(c, side))) continue;
    rights |= castling_right(c, side);
    files.king[c] = u8(king_file);
    files.rook[c][side] = u8(rook_file);
  }
  return rights;
}

char* write_castling_field(char* out, int rights, const u8* square) {
  if (!rights) *out++ = '-';
  for (Color c : {White, Black}) {
    for (CastlingSide side : CASTLING_SIDES) {
      if (!(rights & castling_right(c, side))) continue;
      const int rook_file = castling.files.rook[c][side];
      const int king_file = castling.files.king[c];
      // K and Q mean what the mode reads them as, so that the FEN reads back the same.
      const bool named = castling.chess960_text
                             ? outermost_rook(square, c, king_file, side) == rook_file
                             : is_standard_right(c, side, king_file, rook_file);
      const char letter = named ? (side == KING_SIDE ? 'K' : 'Q') : char('A' + rook_file);
      *out++ = c == White ? letter : char(letter - 'A' + 'a');
    }
  }
  return out;
}
