/*
 * Generates legal moves the slow way and rebuilds the engine's incremental fields from the squares
 * alone, so that tests can compare both with the real ones. Generation first gathers candidates
 * that ignore the mover's king, then plays each one out on the global board and keeps those that
 * leave the king unattacked. The board is restored after each trial. The field check only reads
 * the position and reports the first difference.
 */
#include "support/simple_movegen.hpp"

#include <cstdio>

#include "board/castling.hpp"
#include "board/position.hpp"
#include "board/pst.hpp"
#include "board/tables.hpp"

namespace {

// A move to the last rank becomes four moves and drops `flags`. Bishops have separate codes for
// light and dark squares, so the target square decides which one appears.
void add_pawn_move(Move* out, int& n, Square from, Square to, int flags, Color us) {
  int last = us == White ? 7 : 0;
  if (rank_of(to) == last) {
    out[n++] = Move(from, to, PROMO_QUEEN);
    out[n++] = Move(from, to, PROMO_ROOK);
    out[n++] = Move(from, to, is_light(to) ? PROMO_LBISHOP : PROMO_DBISHOP);
    out[n++] = Move(from, to, PROMO_KNIGHT);
  } else {
    out[n++] = Move(from, to, flags);
  }
}

bool on_board(int f, int r) { return f >= 0 && f < 8 && r >= 0 && r < 8; }

// Whether the king of `us` stands unattacked once `m` is played out on the board by hand: the
// candidates include moves make-move is never given (a king stepping onto an attacked square),
// so they are not made.
bool king_safe_after(Move m, Color us) {
  // This is the global board itself, because the king, occupancy and attack lookups below take no
  // board argument; the saved copy must go back before returning.
  Board& b = pos.board;
  const Board saved = b;
  auto take = [&](Square s) {
    const int p = b.square[s];
    // Each piece sits in two bitboards, that of its code and that of its colour, which is the
    // code's low bit.
    b.bb[p] &= ~bit(s);
    b.bb[p & 1] &= ~bit(s);
    b.square[s] = 0;
  };
  auto put = [&](Square s, int p) {
    b.square[s] = u8(p);
    b.bb[p] |= bit(s);
    b.bb[p & 1] |= bit(s);
  };
  const Square from = m.from(), to = m.to();
  const int piece = b.square[from];
  if (m.flags() == FLAG_CASTLE) {
    const int side = file_of(to) == 6 ? 0 : 1;
    const Square rook = square_at(castling.files.rook[us][side], rank_of(from));
    const int rook_piece = b.square[rook];
    // Both pieces are lifted before either is put down, since their squares may overlap: with the
    // king on f1 and the rook on g1 they simply swap.
    take(from);
    take(rook);
    put(to, piece);
    put(square_at(side == 0 ? 5 : 3, rank_of(from)), rook_piece);
  } else {
    // The captured pawn stands beside the moving one, not on the target: e5 to d6 removes the pawn
    // on d5.
    if (m.flags() == FLAG_EP) take(square_at(file_of(to), rank_of(from)));
    // Without this the captured piece would stay in its bitboards and could still count as an
    // attacker.
    if (b.square[to]) take(to);
    take(from);
    put(to, m.is_promotion() ? m.promotion() + us : piece);
  }
  const bool safe = !square_attacked(king_square(us), ~us, occupancy());
  b = saved;
  return safe;
}

}  // namespace

// Returns 0 for checkmate and stalemate alike. `out` must have room for every legal move, as no
// bound is checked.
int simple_legal_moves(Move* out) {
  const Board& b = pos.board;
  const PlyState& st = cur();
  const Color us = st.turn, them = ~us;
  Move cand[512];
  int n = 0;
  for (Square s = A1; s <= H8; ++s) {
    int p = b.square[s];
    // Code 0 is an empty square, yet its low bit would read as a colour, so it is ruled out first.
    if (!p || (p & 1) != us) continue;
    int f = file_of(s), r = rank_of(s);
    auto target_ok = [&](int t) {
      return b.square[t] == 0 || ((b.square[t] & 1) == them && !is_king(b.square[t]));
    };
    if (is_pawn(p)) {
      int dir = us == White ? 1 : -1;
      Square t = s + 8 * dir;
      if (on_board(f, r + dir) && !b.square[t]) {
        add_pawn_move(cand, n, s, t, 0, us);
        int start = us == White ? 1 : 6;
        // Nested in the single step so that both squares must be empty: from e2 (12), first e3
        // (20), then e4 (28).
        if (r == start && !b.square[t + 8 * dir]) cand[n++] = Move(s, t + 8 * dir);
      }
      for (int df = -1; df <= 1; df += 2) {
        if (!on_board(f + df, r + dir)) continue;
        Square c = square_at(f + df, r + dir);
        if (b.square[c] && (b.square[c] & 1) == them && !is_king(b.square[c]))
          add_pawn_move(cand, n, s, c, 0, us);
        // Square 0 means no en passant; no real target can be there, as those lie on the third or
        // sixth rank.
        if (st.ep_square && c == st.ep_square) cand[n++] = Move(s, c, FLAG_EP);
      }
      continue;
    }
    static const int knight[8][2] = {{1, 2},  {2, 1},  {-1, 2},  {-2, 1},
                                     {1, -2}, {2, -1}, {-1, -2}, {-2, -1}};
    static const int dirs[8][2] = {{1, 0}, {-1, 0}, {0, 1},  {0, -1},
                                   {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    // Without the colour bit, 2 is a knight, 3 and 4 are the two bishops, 5 a rook, 6 a queen and
    // 7 the king.
    int kind = p >> 1;
    if (kind == 2 || kind == 7) {
      for (int i = 0; i < 8; i++) {
        int df = kind == 2 ? knight[i][0] : dirs[i][0], dr = kind == 2 ? knight[i][1] : dirs[i][1];
        if (on_board(f + df, r + dr) && target_ok(f + df + 8 * (r + dr)))
          cand[n++] = Move(s, square_at(f + df, r + dr));
      }
      continue;
    }
    // The first four directions are straight and the last four diagonal: rooks use 0 to 3, bishops
    // 4 to 7, queens all eight.
    int first = kind == 5 ? 0 : 4, last = kind == 5 ? 4 : 8;
    if (kind == 3 || kind == 4) first = 4, last = 8;
    if (kind == 6) first = 0, last = 8;
    for (int d = first; d < last; d++) {
      int x = f + dirs[d][0], y = r + dirs[d][1];
      while (on_board(x, y)) {
        Square t = square_at(x, y);
        // An enemy piece is added as a capture before the ray stops behind it; an own piece stops
        // the ray without a move.
        if (target_ok(t)) cand[n++] = Move(s, t);
        if (b.square[t]) break;
        x += dirs[d][0];
        y += dirs[d][1];
      }
    }
  }
  // Castling, whatever the start files of the game: the right; between the king and its
  // castling square and between the rook and its square (all included) nothing but these two;
  // no square from the king's start to its castling square attacked. Whether the king stands
  // in check afterwards is tested below like for every move.
  const Bitboard occ = occupancy();
  const int home_rank = us == White ? 0 : 7;
  for (int side = 0; side < 2; side++) {
    if (!(st.castle_flags & (1 << (us + 2 * side)))) continue;
    const int king_file = castling.files.king[us], rook_file = castling.files.rook[us][side];
    const int king_to = side == 0 ? 6 : 2, rook_to = side == 0 ? 5 : 3;
    const Square king = square_at(king_file, home_rank), rook = square_at(rook_file, home_rank);
    bool ok = b.square[king] == KING + us && b.square[rook] == ROOK + us;
    // The walk goes from the lower file to the higher, as the king or rook may move either way or
    // not at all. The attack test still sees the rook at home: with a queen on a1 behind a rook on
    // b1, only the later trial finds the check on c1.
    auto crossed = [&](int a, int z, bool safe) {
      for (int f = a < z ? a : z; f <= (a < z ? z : a); f++) {
        const Square sq = square_at(f, home_rank);
        if (sq != king && sq != rook && b.square[sq]) ok = false;
        if (safe && square_attacked(sq, them, occ)) ok = false;
      }
    };
    crossed(king_file, king_to, true);
    // The rook's path need only be empty: castling from e1 to c1 with the rook on a1 is allowed
    // while b1 is attacked.
    crossed(rook_file, rook_to, false);
    if (ok) cand[n++] = Move(king, square_at(king_to, home_rank), FLAG_CASTLE);
  }

  int legal = 0;
  for (int i = 0; i < n; i++)
    if (king_safe_after(cand[i], us)) out[legal++] = cand[i];
  return legal;
}

// The square array is the reference for everything else. Formatted messages share one static
// buffer, so the next such difference overwrites the text.
const char* check_incremental_fields() {
  static char message[200];
  const Board& b = pos.board;
  const PlyState& st = cur();
  u64 key =
      board_tables.castle_key[st.castle_flags] ^ (st.turn == Black ? board_tables.side_key : 0);
  // The pawn key covers pawns, kings and castling rights, but neither the side to move nor en
  // passant.
  u64 pawn_key = board_tables.castle_key[st.castle_flags];
  if (st.ep_square) key ^= board_tables.ep_key[file_of(st.ep_square)];
  i32 material = 0, pst = 0;
  Bitboard bb[16] = {};
  int count[16] = {};
  for (int s = 0; s < 64; s++) {
    int c = b.square[s];
    if (!c) continue;
    bb[c] |= bit(s);
    bb[c & 1] |= bit(s);
    key ^= board_tables.piece_key[c][s];
    if (is_pawn(c) || is_king(c)) pawn_key ^= board_tables.piece_key[c][s];
    material += MaterialIndexWeight[c];
    pst += PieceSquareTable[c][s];
    count[c]++;
  }
  // The overflow mark is set once a side has a third knight, rook or queen, or a second bishop on
  // the same square colour.
  for (int c = 0; c < 2; c++)
    if (count[4 + c] > 2 || count[6 + c] > 1 || count[8 + c] > 1 || count[10 + c] > 2 ||
        count[12 + c] > 2)
      material |= MATERIAL_OVERFLOW;
  for (int i = 0; i < 16; i++)
    if (bb[i] != b.bb[i]) return snprintf(message, sizeof message, "bitboard %d", i), message;
  if (key != st.key) return "key";
  if (pawn_key != st.pawn_key) return "pawn_key";
  if (material != st.material_index)
    return snprintf(message, sizeof message, "material %d vs %d", material, st.material_index),
           message;
  if (pst != st.pst_sum) return "pst_sum";
  // The newest history entry must match the key of the current record.
  if (pos.key_history[pos.history_index] != st.key) return "key history";
  Bitboard occ = bb[0] | bb[1];
  for (Square s = A1; s <= H8; ++s) {
    int c = b.square[s];
    // Entries for squares without a slider are not compared. Among sliders, codes below 10 are
    // bishops, 10 and 11 rooks, and the rest queens.
    if (!is_slider(c)) continue;
    Bitboard expect = c < 10   ? bishop_rays(s, occ)
                      : c < 12 ? rook_rays(s, occ)
                               : bishop_rays(s, occ) | rook_rays(s, occ);
    if (expect != st.slider_attacks[s])
      return snprintf(message, sizeof message, "slider_attacks %d", s), message;
  }
  return "";
}
