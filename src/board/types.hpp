// Basic encodings shared by every layer: squares, colours, piece codes, moves, scores and the
// position records (Board, PlyState).
#pragma once

#include <cstddef>
#include <cstdint>

using u8 = uint8_t;
using u16 = uint16_t;
using u32 = uint32_t;
using u64 = uint64_t;
using i16 = int16_t;
using i32 = int32_t;
using i64 = int64_t;

using Bitboard = u64;

enum Color : u8 { White = 0, Black = 1 };
constexpr Color operator~(Color c) { return Color(c ^ 1); }
template <Color Us>
constexpr Color opposite = Color(Us ^ 1);

// Squares: file + 8 * rank, a1 = 0 ... h8 = 63.
// clang-format off
enum Square : int {
  A1, B1, C1, D1, E1, F1, G1, H1,
  A2, B2, C2, D2, E2, F2, G2, H2,
  A3, B3, C3, D3, E3, F3, G3, H3,
  A4, B4, C4, D4, E4, F4, G4, H4,
  A5, B5, C5, D5, E5, F5, G5, H5,
  A6, B6, C6, D6, E6, F6, G6, H6,
  A7, B7, C7, D7, E7, F7, G7, H7,
  A8, B8, C8, D8, E8, F8, G8, H8,
};
// clang-format on

// Square arithmetic: a square moved by a step (a push, a capture direction) is a square again;
// the distance between two squares is a plain number.
constexpr Square operator+(Square s, int step) { return Square(int(s) + step); }
constexpr Square operator-(Square s, int step) { return Square(int(s) - step); }
constexpr int operator-(Square a, Square b) { return int(a) - int(b); }
constexpr Square& operator++(Square& s) { return s = Square(int(s) + 1); }
constexpr Square square_at(int file, int rank) { return Square(file + 8 * rank); }

constexpr int file_of(int sq) { return sq & 7; }
constexpr int rank_of(int sq) { return sq >> 3; }
constexpr Bitboard bit(int sq) { return Bitboard(1) << sq; }
// The lowest and the highest square of a non-empty set. The 32-bit builds scan the two halves:
// there the compiler makes a 64-bit trailing-zero count a library call.
inline Square lsb(Bitboard b) {
  if constexpr (sizeof(void*) == 8) {
    return Square(__builtin_ctzll(b));
  } else {
    const u32 low = u32(b);
    return Square(low ? __builtin_ctz(low) : 32 + __builtin_ctz(u32(b >> 32)));
  }
}
inline Square msb(Bitboard b) {
  if constexpr (sizeof(void*) == 8) {
    return Square(63 - __builtin_clzll(b));
  } else {
    const u32 high = u32(b >> 32);
    return Square(high ? 63 - __builtin_clz(high) : 31 - __builtin_clz(u32(b)));
  }
}
// a1 is dark; light squares have (file + rank) odd.
constexpr bool is_light(int sq) { return ((file_of(sq) + rank_of(sq)) & 1) != 0; }
// Rank counted from the side's own first rank (0..7).
template <Color Us>
constexpr int relative_rank(int sq) {
  return Us == White ? rank_of(sq) : 7 - rank_of(sq);
}
template <Color Us>
constexpr int up() {
  return Us == White ? 8 : -8;
}

constexpr Bitboard FILE_A = 0x0101010101010101ULL;
constexpr Bitboard FILE_H = FILE_A << 7;
constexpr Bitboard file_bb(int file) { return FILE_A << file; }
constexpr Bitboard RANK_1 = 0xFFULL;
constexpr Bitboard RANK_2 = RANK_1 << 8;
constexpr Bitboard RANK_3 = RANK_1 << 16;
constexpr Bitboard RANK_4 = RANK_1 << 24;
constexpr Bitboard RANK_5 = RANK_1 << 32;
constexpr Bitboard RANK_6 = RANK_1 << 40;
constexpr Bitboard RANK_7 = RANK_1 << 48;
constexpr Bitboard RANK_8 = RANK_1 << 56;
constexpr Bitboard LIGHT_SQUARES = 0x55AA55AA55AA55AAULL;
constexpr Bitboard DARK_SQUARES = ~LIGHT_SQUARES;
// The squares of the colour of `sq`.
constexpr Bitboard squares_like(int sq) { return is_light(sq) ? LIGHT_SQUARES : DARK_SQUARES; }
constexpr Bitboard rank_mask(int sq) { return RANK_1 << (8 * rank_of(sq)); }
// A rank seen from a side: relative_rank_mask<Black>(0) is rank 8.
template <Color Us>
constexpr Bitboard relative_rank_mask(int r) {
  return RANK_1 << (8 * (Us == White ? r : 7 - r));
}
// The squares the side's pawns attack.
template <Color Us>
constexpr Bitboard pawn_attack_set(Bitboard pawns) {
  return Us == White ? ((pawns & ~FILE_A) << 7) | ((pawns & ~FILE_H) << 9)
                     : ((pawns & ~FILE_A) >> 9) | ((pawns & ~FILE_H) >> 7);
}

// The move picker's stage (board/picker.hpp), one byte in the ply record.
enum PickerStage : u8;

// Piece codes; code & 1 is the colour, the white code + colour gives the colour's piece.
// clang-format off
enum Piece : int {
  EMPTY = 0,
  PAWN = 2, W_PAWN = 2, B_PAWN = 3,
  KNIGHT = 4, W_KNIGHT = 4, B_KNIGHT = 5,
  LBISHOP = 6, W_LBISHOP = 6, B_LBISHOP = 7,  // light-square bishops
  DBISHOP = 8, W_DBISHOP = 8, B_DBISHOP = 9,  // dark-square bishops
  ROOK = 10, W_ROOK = 10, B_ROOK = 11,
  QUEEN = 12, W_QUEEN = 12, B_QUEEN = 13,
  KING = 14, W_KING = 14, B_KING = 15,
};
// clang-format on
constexpr Color color_of(int piece) { return Color(piece & 1); }
constexpr Piece operator+(Piece white_code, Color c) { return Piece(int(white_code) + c); }
template <Color Us>
constexpr Piece own(Piece white_code) {
  return Piece(int(white_code) + Us);
}
constexpr bool is_slider(int piece) { return piece >= 6 && piece <= 13; }
constexpr bool is_pawn(int piece) { return (piece >> 1) == 1; }
constexpr bool is_king(int piece) { return (piece >> 1) == 7; }

// The piece values of PieceValue; a king outweighs everything else on the board together.
constexpr i32 PAWN_VALUE = 90, MINOR_VALUE = 325, ROOK_VALUE = 510, QUEEN_VALUE = 975;
constexpr i32 KING_VALUE = 30000;
extern const i32 PieceValue[16];
extern const i32 MaterialIndexWeight[16];
constexpr i32 MATERIAL_OVERFLOW = 0x40000000;  // bit 30 of material_index

// Moves: destination in bits 0-5, origin in bits 6-11, flag nibble in bits 12-15.
constexpr int FLAG_CASTLE = 0x1000;
constexpr int FLAG_EP = 0x2000;
constexpr int PROMO_KNIGHT = 0x4000;
constexpr int PROMO_LBISHOP = 0x6000;
constexpr int PROMO_DBISHOP = 0x8000;
constexpr int PROMO_ROOK = 0xA000;
constexpr int PROMO_QUEEN = 0xC000;
constexpr int PROMO_MASK = 0xC000;
constexpr int SPECIAL_MASK = 0xE000;  // en passant or promotion

// A move: the 16-bit code with names for its fields. Shared records keep the bare code
// (code()), so that their layouts do not depend on this type.
class Move {
 public:
  Move() = default;
  constexpr explicit Move(u16 code) : code_(code) {}
  constexpr Move(Square from, Square to, int flags = 0) : code_(u16(to | (from << 6) | flags)) {}
  // No move: the end of a list, an empty hash slot, "none found".
  static constexpr Move none() { return Move(u16(0)); }

  constexpr u16 code() const { return code_; }
  constexpr Square to() const { return Square(code_ & 63); }
  constexpr Square from() const { return Square((code_ >> 6) & 63); }
  constexpr int flags() const { return code_ & 0xF000; }
  // Origin and destination together (bits 0-11): an index of 64 * 64 entries.
  constexpr int from_to() const { return code_ & 0xFFF; }
  constexpr bool is_promotion() const { return (code_ & PROMO_MASK) != 0; }
  // For a promotion: the white code of the piece promoted to (the bishop codes tell the
  // square colour).
  constexpr Piece promotion() const { return Piece(code_ >> 12); }
  constexpr bool is_en_passant() const { return flags() == FLAG_EP; }
  constexpr bool is_castling() const { return (code_ & FLAG_CASTLE) != 0; }
  // En passant or a promotion.
  constexpr bool is_special() const { return (code_ & SPECIAL_MASK) != 0; }

  constexpr explicit operator bool() const { return code_ != 0; }
  friend constexpr bool operator==(Move a, Move b) { return a.code_ == b.code_; }

 private:
  u16 code_;
};
static_assert(sizeof(Move) == 2);

// Move-list words: the move in bits 0-15, its ordering score (signed) in bits 16-31.
constexpr Move word_move(u32 w) { return Move(u16(w)); }
constexpr int word_score(u32 w) { return i16(w >> 16); }

// Castling rights bits.
constexpr int CASTLE_WK = 1, CASTLE_BK = 2, CASTLE_WQ = 4, CASTLE_BQ = 8;

// Which rook castles: the one on the king's side (towards h) or on the queen's side.
enum CastlingSide : int { KING_SIDE = 0, QUEEN_SIDE = 1 };
constexpr CastlingSide CASTLING_SIDES[2] = {KING_SIDE, QUEEN_SIDE};
constexpr int castling_right(Color c, CastlingSide side) { return 1 << (c + 2 * side); }

// One game's castling geometry: the files the king and the two castling rooks of each colour
// start on (standard chess: e, h and a; Chess960: any, king between its rooks).
struct CastlingFiles {
  u8 king[2];     // [colour]
  u8 rook[2][2];  // [colour][side]
};
static_assert(sizeof(CastlingFiles) == 6);
constexpr CastlingFiles STANDARD_CASTLING_FILES = {{4, 4}, {{7, 0}, {7, 0}}};

// Packed middlegame/endgame score: mg + 65536 * eg.
constexpr i32 S(int mg, int eg) { return i32(u32(mg) + (u32(eg) << 16)); }
constexpr int mg_of(i32 s) { return i16(u16(u32(s))); }
constexpr int eg_of(i32 s) { return (s >> 16) + ((s >> 15) & 1); }

struct Board {
  Bitboard bb[16];  // bb[0], bb[1]: all white / black units; bb[code]: pieces of that code
  u8 square[64];    // piece codes, one byte each

  Piece piece_on(Square s) const { return Piece(square[s]); }
};
static_assert(sizeof(Board) == 192);

// A record's move list: room for the most moves a position can have (218), the list's end
// marker and the picker's slack.
constexpr int MOVE_LIST_SIZE = 228;

// One record per ply of the current line.
struct PlyState {
  Bitboard slider_attacks[64];
  u64 key;
  u64 pawn_key;
  u64 eval_key;
  Bitboard attacks[2];
  Bitboard pawn_attacks[2];
  Bitboard passers;
  Bitboard blockers[2];
  Bitboard threats;
  Bitboard capture_mask;
  Color turn;
  u8 captured;
  u8 castle_flags;
  u8 reversible_plies;
  u8 ep_square;
  u8 node_flags;
  u8 moved_piece;
  PickerStage stage;
  i16 static_eval;
  Move move;
  Move killer[2];
  Move reply_move[2];
  Move best_move;
  u16 spare_after_best_move;
  i32 material_index;
  i32 pst_sum;
  i32 gain_margin;
  u32* losing_captures_end;  // the losing captures lie before it, the quiet moves from it on
  u32* list_cursor;
  u32 moves[MOVE_LIST_SIZE];
  // The game's castling geometry, written only into a split point's copy of the record so that a
  // helper castles as the owner does; the records of the stack leave it unread.
  CastlingFiles castling_files;
  u8 sets_current;  // debug builds only: the attack sets belong to this position (checks.hpp)
  u8 reserved[9];   // keeps the record at the size the split-point snapshot reserves
};
// The two list pointers make the 32-bit record 8 bytes shorter.
static_assert(sizeof(PlyState) == (sizeof(void*) == 8 ? 1592 : 1584));
static_assert(offsetof(PlyState, key) == 512);
static_assert(offsetof(PlyState, turn) == 608);
static_assert(offsetof(PlyState, static_eval) == 616);
static_assert(offsetof(PlyState, best_move) == 628);
static_assert(offsetof(PlyState, losing_captures_end) == (sizeof(void*) == 8 ? 648 : 644));
static_assert(offsetof(PlyState, moves) == (sizeof(void*) == 8 ? 664 : 652));
static_assert(offsetof(PlyState, castling_files) == (sizeof(void*) == 8 ? 1576 : 1564));

constexpr int MAX_PLY = 128;
constexpr int KEY_HISTORY_SIZE = 2048;
constexpr int NODE_FLAG_UNSORTED_QUIETS = 1;
