#include "board/position.hpp"

#include <cstdio>
#include <cstring>

#include "board/castling.hpp"
#include "board/checks.hpp"
#include "board/notation.hpp"
#include "board/pst.hpp"
#include "board/stats.hpp"
#include "board/tables.hpp"

constinit PositionState pos{};

const char* const START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

bool square_attacked(Square sq, Color by, Bitboard occ) {
  const Bitboard* bb = pos.board.bb;
  if (board_tables.pawn_attacks[by ^ 1][sq] & bb[PAWN + by]) return true;
  if (board_tables.knight_attacks[sq] & bb[KNIGHT + by]) return true;
  if (board_tables.king_attacks[sq] & bb[KING + by]) return true;
  Bitboard diagonal = bb[LBISHOP + by] | bb[DBISHOP + by] | bb[QUEEN + by];
  if (bishop_attacks(sq, occ) & diagonal) return true;
  Bitboard straight = bb[ROOK + by] | bb[QUEEN + by];
  return (rook_attacks(sq, occ) & straight) != 0;
}

namespace {

Bitboard attackers(Square sq, Color by, Bitboard occ) {
  const Bitboard* bb = pos.board.bb;
  Bitboard diagonal = bb[LBISHOP + by] | bb[DBISHOP + by] | bb[QUEEN + by];
  Bitboard straight = bb[ROOK + by] | bb[QUEEN + by];
  return (board_tables.pawn_attacks[by ^ 1][sq] & bb[PAWN + by]) |
         (board_tables.knight_attacks[sq] & bb[KNIGHT + by]) |
         (board_tables.king_attacks[sq] & bb[KING + by]) | (bishop_attacks(sq, occ) & diagonal) |
         (rook_attacks(sq, occ) & straight);
}

struct ParsedFen {
  u8 square[64];
  Color turn;
  int castle;
  CastlingFiles castling_files;
  int ep;
};

// Reads the board and state fields; false when the text cannot describe a sound position.
bool parse_fen(const char* text, ParsedFen& out) {
  memset(&out, 0, sizeof out);
  const char* p = text;
  while (is_blank(*p)) p++;
  for (int rank = 7; rank >= 0; rank--) {
    int file = 0;
    while (file < 8) {
      char c = *p;
      if (c >= '1' && c <= '8') {
        file += c - '0';
        p++;
        continue;
      }
      int code = board_tables.fen_letter[u8(c)];
      if (code == 0) return false;
      int sq = file + 8 * rank;
      if ((code == W_LBISHOP || code == B_LBISHOP) && !is_light(sq)) code += 2;
      out.square[sq] = u8(code);
      file++;
      p++;
    }
    if (file != 8) return false;
    if (rank > 0) {
      if (*p != '/') return false;
      p++;
    }
  }
  if (!is_blank(*p)) return false;
  while (is_blank(*p)) p++;
  if (*p == 'b')
    out.turn = Black;
  else if (*p != 'w')
    return false;
  p++;
  if (*p != 0 && !is_blank(*p)) return false;
  while (is_blank(*p)) p++;
  out.castle = read_castling_field(p, out.square, out.castling_files);
  while (*p && !is_blank(*p)) p++;
  while (is_blank(*p)) p++;
  if (*p >= 'a' && *p <= 'h' && p[1] >= '1' && p[1] <= '8') {
    int s = (p[0] - 'a') + 8 * (p[1] - '1');
    int behind = s ^ 8;
    int them_pawn = out.turn == White ? B_PAWN : W_PAWN;
    int own_pawn = them_pawn ^ 1;
    bool beside = (file_of(behind) > 0 && out.square[behind - 1] == own_pawn) ||
                  (file_of(behind) < 7 && out.square[behind + 1] == own_pawn);
    bool double_step_rank = rank_of(s) == (out.turn == White ? 5 : 2);
    // The pawn started beyond the passed square, so that square must be empty too.
    bool start_empty = double_step_rank && out.square[out.turn == White ? s + 8 : s - 8] == 0;
    if (out.square[s] == 0 && out.square[behind] == them_pawn && beside && start_empty) out.ep = s;
  }
  return true;
}

bool sound_position(const ParsedFen& f) {
  int count[16] = {};
  for (int s = 0; s < 64; s++) {
    int code = f.square[s];
    count[code]++;
    if (is_pawn(code) && (rank_of(s) == 0 || rank_of(s) == 7)) return false;
  }
  for (int c = 0; c < 2; c++) {
    if (count[KING + c] != 1) return false;
    // Every piece beyond the initial set stands for a promoted pawn. This also keeps the pawns
    // within the eight a side that the material index has room for, the units within 16, and
    // the material within that of the most crowded positions known (218 moves), well inside
    // what a move list holds.
    auto beyond = [&](int code, int initial) {
      return count[code + c] > initial ? count[code + c] - initial : 0;
    };
    int promoted = beyond(KNIGHT, 2) + beyond(LBISHOP, 1) + beyond(DBISHOP, 1) + beyond(ROOK, 2) +
                   beyond(QUEEN, 1);
    if (count[PAWN + c] + promoted > 8) return false;
  }
  return true;
}

// True when taking en passant on `ep` would open a diagonal from an enemy bishop or queen,
// through the captured pawn's square, onto the king of the side to move. No game reaches such a
// square (that king was in check before the double step), and the legality filter does not look
// for it.
bool ep_capture_opens_diagonal(int ep, Color turn) {
  const Bitboard* bb = pos.board.bb;
  const Color them = ~turn;
  const Bitboard sliders = bb[LBISHOP + them] | bb[DBISHOP + them] | bb[QUEEN + them];
  const Square king = king_square(turn);
  const Bitboard occ = occupancy();
  const Bitboard revealed = bishop_attacks(king, occ & ~bit(ep ^ 8)) & ~bishop_attacks(king, occ);
  return (revealed & sliders) != 0;
}

// True when the double step that `ep` stands for can have been played: the side to move was not
// in check before it. After the step a check may come only from the pawn itself or from a slider
// the pawn uncovered when it left its start square; any other check was there before, on the
// double-stepping side's own move. (Only in such a position could an en-passant capture block a
// check, and the evasion generator does not look for one.)
bool ep_double_step_possible(int ep, Color turn) {
  const Color them = ~turn;
  const Square king = king_square(turn);
  const Square landing = Square(ep ^ 8);
  const Square start = Square(turn == White ? ep + 8 : ep - 8);
  const Bitboard before = (occupancy() & ~bit(landing)) | bit(start);
  const bool pawn_checked_before = (board_tables.pawn_attacks[them][start] & bit(king)) != 0;
  return !pawn_checked_before && !(attackers(king, them, before) & ~bit(landing));
}

// The number of field `index` (0 the placement) held to `cap`; -1 when the field is missing or
// no number.
int number_field(const char* text, int index, int cap) {
  const char* p = text;
  for (int field = 0; field < index; field++) {
    while (is_blank(*p)) p++;
    while (*p && !is_blank(*p)) p++;
  }
  while (is_blank(*p)) p++;
  const char* digits = p;
  int n = 0;
  for (; *p >= '0' && *p <= '9'; p++) n = n < cap ? n * 10 + (*p - '0') : n;
  if (p == digits || (*p && !is_blank(*p))) return -1;
  return n < cap ? n : cap;
}

// The half-move clock, the fifth field: above 255 it reads as 255, which is as much past the
// fifty-move point; a missing or malformed field reads as 0.
int halfmove_clock_field(const char* text) {
  const int clock = number_field(text, 4, 255);
  return clock < 0 ? 0 : clock;
}

// The full-move number, the sixth field; numbers start at 1.
constexpr int MOVE_NUMBER_CAP = 999999;
int move_number_field(const char* text) {
  const int number = number_field(text, 5, MOVE_NUMBER_CAP);
  return number < 1 ? 1 : number;
}

}  // namespace

bool set_position(const char* fen) {
  ParsedFen f;
  if (!parse_fen(fen, f) || !sound_position(f)) return false;

  // The side not to move must not be in check: try it on a scratch board first.
  Board saved = pos.board;
  memset(&pos.board, 0, sizeof pos.board);
  for (int s = 0; s < 64; s++) {
    int code = f.square[s];
    pos.board.square[s] = u8(code);
    if (code) pos.board.bb[code] |= bit(s), pos.board.bb[code & 1] |= bit(s);
  }
  const Color them = ~f.turn;
  // More than two checkers: no move can have given that, and the evasion generator clears the
  // squares behind the king for two checking sliders only.
  if (square_attacked(king_square(them), f.turn, occupancy()) ||
      popcount(attackers(king_square(f.turn), them, occupancy())) > 2) {
    pos.board = saved;
    return false;
  }

  pos.cur = pos.ply;
  PlyState& root = pos.ply[0];
  memset(&root, 0, sizeof root);
  root.turn = f.turn;
  root.castle_flags = u8(f.castle);
  set_castling_files(f.castling_files);
  const bool ep_possible = f.ep && !ep_capture_opens_diagonal(f.ep, f.turn) &&
                           ep_double_step_possible(f.ep, f.turn);
  root.ep_square = u8(ep_possible ? f.ep : 0);
  complete_setup();
  root.reversible_plies = u8(halfmove_clock_field(fen));
  pos.move_number = move_number_field(fen);
  return true;
}

void complete_setup() {
  Board& b = pos.board;
  PlyState& st = cur();
  mark_sets_current(st, false);
  pos.history_index = 0;
  u64 key = board_tables.castle_key[st.castle_flags];
  if (st.turn == Black) key ^= board_tables.side_key;
  u64 pawn_key = board_tables.castle_key[st.castle_flags];
  if (st.ep_square) key ^= board_tables.ep_key[file_of(st.ep_square)];
  for (auto& x : b.bb) x = 0;
  st.material_index = 0;
  st.pst_sum = 0;
  int count[16] = {};
  for (int s = 0; s < 64; s++) {
    int code = b.square[s];
    if (!code) continue;
    b.bb[code] |= bit(s);
    b.bb[code & 1] |= bit(s);
    key ^= board_tables.piece_key[code][s];
    if (is_pawn(code) || is_king(code)) pawn_key ^= board_tables.piece_key[code][s];
    st.material_index += MaterialIndexWeight[code];
    st.pst_sum += PieceSquareTable[code][s];
    count[code]++;
  }
  Bitboard occ = b.bb[0] | b.bb[1];
  for (Square s = A1; s <= H8; ++s) {
    int code = b.square[s];
    if (code >= 6 && code <= 9) st.slider_attacks[s] = bishop_attacks(s, occ);
    if (code == 10 || code == 11) st.slider_attacks[s] = rook_attacks(s, occ);
    if (code == 12 || code == 13) st.slider_attacks[s] = queen_attacks(s, occ);
  }
  for (int c = 0; c < 2; c++) {
    if (count[KNIGHT + c] > 2 || count[LBISHOP + c] > 1 || count[DBISHOP + c] > 1 ||
        count[ROOK + c] > 2 || count[QUEEN + c] > 2)
      st.material_index |= MATERIAL_OVERFLOW;
  }
  st.key = key;
  st.pawn_key = pawn_key;
  st.captured = 0;
  st.killer[0] = st.killer[1] = Move::none();
  st.reversible_plies = 0;
  pos.key_history[0] = key;
  clear_fifty_decided();
}

void position_to_fen(char* out) {
  static const char letters[] = "..PpNnBbBbRrQqKk";
  char* p = out;
  for (int rank = 7; rank >= 0; rank--) {
    int empty = 0;
    for (int file = 0; file < 8; file++) {
      int code = pos.board.square[file + 8 * rank];
      if (!code) {
        empty++;
        continue;
      }
      if (empty) *p++ = char('0' + empty), empty = 0;
      *p++ = letters[code];
    }
    if (empty) *p++ = char('0' + empty);
    if (rank) *p++ = '/';
  }
  const PlyState& st = cur();
  *p++ = ' ';
  *p++ = st.turn == White ? 'w' : 'b';
  *p++ = ' ';
  p = write_castling_field(p, st.castle_flags, pos.board.square);
  *p++ = ' ';
  if (st.ep_square) {
    *p++ = char('a' + file_of(st.ep_square));
    *p++ = char('1' + rank_of(st.ep_square));
  } else {
    *p++ = '-';
  }
  snprintf(p, 16, " %d %d", st.reversible_plies, pos.move_number);
}

void compact_key_history() {
  // Keep the keys the repetition test can still reach (at most 100 back) when the history gets
  // close to what a search may still add.
  if (pos.history_index < KEY_HISTORY_SIZE - 2 * MAX_PLY) return;
  int keep = cur().reversible_plies;
  if (keep > 100) keep = 100;
  memmove(pos.key_history, pos.key_history + pos.history_index - keep, (keep + 1) * sizeof(u64));
  pos.history_index = keep;
}

void clear_game_tables() {
  for (auto& row : stats.history)
    for (auto& h : row) h = 1;
  memset(stats.reply, 0, sizeof stats.reply);
  memset(stats.gain, 0, sizeof stats.gain);
  memset(pos.ply + 1, 0, sizeof(PlyState) * (MAX_PLY - 1));
}
