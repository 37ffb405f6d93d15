#include "board/notation.hpp"

#include "board/castling.hpp"
#include "board/position.hpp"

namespace {

// The colour whose home rank the square is on (a castling king's).
Color home_colour(Square sq) { return rank_of(sq) == 0 ? White : Black; }

// The castling of the standard king and rook files, which the two-square step names.
bool standard_castling(Color c, CastlingSide side) {
  return castling.files.king[c] == STANDARD_CASTLING_FILES.king[c] &&
         castling.files.rook[c][side] == STANDARD_CASTLING_FILES.rook[c][side];
}

}  // namespace

void move_to_text(Move move, char* buffer) {
  Square to = move.to();
  // Off the standard files the king's two-square step can be no move at all (a king that stays
  // on g1) or a plain king step (f1g1): king takes own rook says which castling it is. Each
  // castling is judged by its own files, so another right of the game changes nothing.
  if (move.is_castling()) {
    const Color c = home_colour(move.from());
    const CastlingSide side = castling_side(move);
    if (castling.chess960_text || !standard_castling(c, side)) to = castling.move[c][side].rook_from;
  }
  buffer[0] = char('a' + file_of(move.from()));
  buffer[1] = char('1' + rank_of(move.from()));
  buffer[2] = char('a' + file_of(to));
  buffer[3] = char('1' + rank_of(to));
  int n = 4;
  if (move.is_promotion()) {
    switch (move.flags()) {
      case PROMO_QUEEN:
        buffer[n++] = 'q';
        break;
      case PROMO_ROOK:
        buffer[n++] = 'r';
        break;
      case PROMO_LBISHOP:
      case PROMO_DBISHOP:
        buffer[n++] = 'b';
        break;
      case PROMO_KNIGHT:
        buffer[n++] = 'n';
        break;
      default:
        break;
    }
  }
  buffer[n] = 0;
}

bool is_move_text(const char* text, int* length) {
  auto file = [](char c) { return c >= 'a' && c <= 'h'; };
  auto rank = [](char c) { return c >= '1' && c <= '8'; };
  if (!file(text[0]) || !rank(text[1]) || !file(text[2]) || !rank(text[3])) return false;
  int n = 4;
  char fifth = text[4];
  if (fifth == 'q' || fifth == 'r' || fifth == 'b' || fifth == 'n') n = 5;
  char end = text[n];
  if (end != 0 && !is_blank(end)) return false;
  if (length) *length = n;
  return true;
}

Move text_to_move(const char* text) {
  auto file = [](char c) { return c >= 'a' && c <= 'h'; };
  auto rank = [](char c) { return c >= '1' && c <= '8'; };
  if (!file(text[0]) || !rank(text[1]) || !file(text[2]) || !rank(text[3])) return Move::none();
  const Square from = square_at(text[0] - 'a', text[1] - '1');
  const Square to = square_at(text[2] - 'a', text[3] - '1');
  Square destination = to;
  int flags = 0;
  const int piece = pos.board.square[from];
  const int distance = to > from ? to - from : from - to;
  if (is_king(piece) && distance == 2) flags |= FLAG_CASTLE;
  // The king taking its own castling rook, in either mode.
  if (is_king(piece) && pos.board.square[to] == piece - KING + ROOK) {
    for (const CastlingMove& m : castling.move[color_of(piece)])
      if (m.king_from == from && m.rook_from == to) destination = m.king_to, flags = FLAG_CASTLE;
  }
  if (cur().ep_square && to == cur().ep_square && is_pawn(piece)) flags |= FLAG_EP;
  switch (text[4]) {
    case 'q':
      flags |= PROMO_QUEEN;
      break;
    case 'r':
      flags |= PROMO_ROOK;
      break;
    case 'n':
      flags |= PROMO_KNIGHT;
      break;
    case 'b':
      flags |= is_light(to) ? PROMO_LBISHOP : PROMO_DBISHOP;
      break;
    default:
      break;
  }
  return Move(from, destination, flags);
}
