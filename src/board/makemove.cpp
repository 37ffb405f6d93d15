/*
 * Plays and takes back moves on the one shared board while a stack of records keeps what cannot be
 * recomputed cheaply. Making a move fills the record after the current one from its parent,
 * updating keys, material index, piece-square sum and slider attacks by difference, and then steps
 * onto it. The parent record is not written, so unmaking restores the board alone and steps back.
 * Moves must therefore be unmade in reverse order, each with the same move and side it was made
 * with.
 */
#include "board/makemove.hpp"

#include "board/castling.hpp"
#include "board/checks.hpp"
#include "board/picker.hpp"
#include "board/position.hpp"
#include "board/pst.hpp"
#include "board/tables.hpp"
#include "platform/process.hpp"

namespace {

// Every piece count within what the material table covers.
bool material_in_range(const Bitboard* bb) {
  for (int c = 0; c < 2; c++) {
    if (popcount(bb[KNIGHT + c]) > 2 || popcount(bb[LBISHOP + c]) > 1 ||
        popcount(bb[DBISHOP + c]) > 1 || popcount(bb[ROOK + c]) > 2 || popcount(bb[QUEEN + c]) > 2)
      return false;
  }
  return true;
}

// Relies on the order of the piece codes: bishops, then rooks, then queens, with Black's code one
// above White's. Call it for sliders only, since a code above the rooks is taken for a queen.
inline Bitboard slider_attacks_from(Piece piece, Square sq, Bitboard occ) {
  if (piece <= DBISHOP + 1) return bishop_attacks(sq, occ);
  if (piece <= ROOK + 1) return rook_attacks(sq, occ);
  return queen_attacks(sq, occ);
}

// A 32-bit build may run on a processor without the prefetch instructions (before SSE), so the
// compiler leaves them out there; they are issued when CPUID has them.
inline void prefetch(const void* address) {
#if defined(__SSE__)
  __builtin_prefetch(address);
#else
  if (proc.has_prefetch) __asm__("prefetcht0 %0" : : "m"(*static_cast<const char*>(address)));
#endif
}

// The main-hash bucket and the evaluation-cache slot of the position just made: the child node
// reads both first.
inline void prefetch_for_child(u64 key) {
  // The bucket comes from the upper half of the key and the evaluation slot below from its low
  // bits. Either table may be absent.
  if (pos.hash_table) {
    pos.bucket = static_cast<const char*>(pos.hash_table) +
                 ((key >> 32) & pos.hash_mask) * pos.hash_entry_size;
    prefetch(pos.bucket);
  }
  if (pos.eval_table)
    prefetch(static_cast<const char*>(pos.eval_table) +
             (key & pos.eval_mask) * pos.eval_entry_size);
}

}  // namespace

template <Color Us>
void make_move(Move move) {
  assert(sets_current(cur()) && is_pseudo_legal<Us>(move));
  constexpr Color Them = opposite<Us>;
  constexpr int OwnPawn = own<Us>(PAWN), TheirPawn = own<Them>(PAWN), OwnRook = own<Us>(ROOK);
  Board& b = pos.board;
  PlyState* parent = pos.cur;
  PlyState* child = parent + 1;
  const Square f = move.from(), t = move.to();
  const Piece p = b.piece_on(f);
  Piece c = b.piece_on(t);
  // A castling king may stay on its square: then it neither leaves nor reaches one.
  const Bitboard ft = bit(f) ^ bit(t);
  const CastlingMove* castle = nullptr;
  if (move.is_castling()) {
    // The rook leaves first: the king may land on the rook's square.
    castle = &castling.move[Us][castling_side(move)];
    b.square[castle->rook_from] = 0;
    b.bb[OwnRook] ^= bit(castle->rook_from);
    b.bb[Us] ^= bit(castle->rook_from);
    // If the king stays put or lands on its own rook, c was read as an own piece. Clearing it
    // keeps the rook from being treated as captured here and in unmake_move.
    c = EMPTY;
  }

  child->ep_square = 0;
  b.square[f] = 0;
  b.square[t] = u8(p);
  b.bb[p] ^= ft;
  b.bb[Us] ^= ft;
  child->moved_piece = u8(p);
  child->captured = u8(c);

  // Both squares count: a king or rook leaving its start square loses rights, and so does a rook
  // captured on its own.
  const int rights = parent->castle_flags & castling.rights_mask[f] & castling.rights_mask[t];
  child->castle_flags = u8(rights);
  // The captured piece is subtracted without a test, here and in the material index, which counts
  // on the entries for EMPTY being zero.
  i32 pst =
      parent->pst_sum + PieceSquareTable[p][t] - PieceSquareTable[p][f] - PieceSquareTable[c][t];
  u64 castle_change =
      board_tables.castle_key[parent->castle_flags] ^ board_tables.castle_key[rights];
  u64 key =
      parent->key ^ castle_change ^ board_tables.piece_key[p][f] ^ board_tables.piece_key[p][t];
  u64 pawn_key = parent->pawn_key ^ castle_change;
  // The pawn key covers pawns, kings and castling rights, so moves of other pieces leave it alone
  // unless they change a right or take a pawn.
  if (is_pawn(p) || is_king(p))
    pawn_key ^= board_tables.piece_key[p][f] ^ board_tables.piece_key[p][t];
  i32 material = parent->material_index - MaterialIndexWeight[c];
  // An en-passant capture does not come through here, because its target square is empty; the pawn
  // branch below removes that victim.
  if (c) {
    b.bb[c] ^= bit(t);
    b.bb[Them] ^= bit(t);
    key ^= board_tables.piece_key[c][t];
    if (is_pawn(c)) pawn_key ^= board_tables.piece_key[c][t];
    // Capturing a piece can bring the counts back into range. The test must follow the removal
    // from b.bb[c] above, or it would still count the captured piece.
    if ((parent->material_index & MATERIAL_OVERFLOW) && c >= KNIGHT && material_in_range(b.bb))
      material &= ~MATERIAL_OVERFLOW;
  }
  // The fifty-move count: only a capture or a pawn move resets it, castling does not.
  int reversible = parent->reversible_plies;
  // The count stops at 255 so that it fits the record's byte: 254 becomes 255, and 255 stays.
  reversible = (c || is_pawn(p)) ? 0 : reversible + (reversible < 255);

  Bitboard changed = ft;
  Square rook_to = A1;  // read only after castling
  if (p == OwnPawn) {
    if (move.is_en_passant()) {
      // The victim stands beside the start square, one rank behind the target: for e5xd6, 43 ^ 8 =
      // 35, which is d5.
      const int victim = t ^ 8;
      b.square[victim] = 0;
      b.bb[TheirPawn] ^= bit(victim);
      b.bb[Them] ^= bit(victim);
      key ^= board_tables.piece_key[TheirPawn][victim];
      pawn_key ^= board_tables.piece_key[TheirPawn][victim];
      pst -= PieceSquareTable[TheirPawn][victim];
      material -= MaterialIndexWeight[TheirPawn];
      // The victim's square is neither f nor t, yet emptying it can open a slider's line, so it
      // must be among the changed squares.
      changed |= bit(victim);
    } else if (move.is_promotion()) {
      const int q = move.promotion() + Us;
      // Counted before the new piece is added. A second bishop on the same square colour, or a
      // third knight, rook or queen, sets the overflow flag.
      const int already = popcount(b.bb[q]);
      const bool bishop = q >= LBISHOP && q <= DBISHOP + 1;
      if (bishop ? already >= 1 : already >= 2) material |= MATERIAL_OVERFLOW;
      b.square[t] = u8(q);
      // The common code above has already moved the pawn to t in the bitboards, keys and sums, so
      // the pawn is exchanged for the new piece there.
      b.bb[OwnPawn] ^= bit(t);
      b.bb[q] ^= bit(t);
      material += MaterialIndexWeight[q] - MaterialIndexWeight[OwnPawn];
      pst += PieceSquareTable[q][t] - PieceSquareTable[OwnPawn][t];
      key ^= board_tables.piece_key[q][t] ^ board_tables.piece_key[OwnPawn][t];
      pawn_key ^= board_tables.piece_key[OwnPawn][t];
    } else if ((f ^ t) == 16) {
      // Only a double step gives 16: e2-e4 is 12 ^ 28 = 16, and the square passed over is (12 +
      // 28) >> 1 = 20, e3.
      const int ep_square = (f + t) >> 1;
      // The square is recorded and hashed only if an enemy pawn attacks it. Otherwise the same
      // placement would get different keys depending on whether the pawn came in one step or two.
      if (board_tables.pawn_attacks[Us][ep_square] & b.bb[TheirPawn]) {
        child->ep_square = u8(ep_square);
        key ^= board_tables.ep_key[file_of(ep_square)];
      }
    }
  } else if (castle) {
    const Square rook_from = castle->rook_from;
    rook_to = castle->rook_to;
    // The rook is placed after the king's start square was cleared. With the king on f1 that
    // square is also the rook's target, and the earlier clearing would have wiped the rook out.
    b.square[rook_to] = u8(OwnRook);
    b.bb[OwnRook] ^= bit(rook_to);
    b.bb[Us] ^= bit(rook_to);
    pst += PieceSquareTable[OwnRook][rook_to] - PieceSquareTable[OwnRook][rook_from];
    key ^= board_tables.piece_key[OwnRook][rook_from] ^ board_tables.piece_key[OwnRook][rook_to];
    changed |= bit(rook_from) | bit(rook_to);
  }
  // The en-passant chance lasts one move, so the parent's file key is always taken out again.
  if (parent->ep_square) key ^= board_tables.ep_key[file_of(parent->ep_square)];
  child->turn = Them;
  key ^= board_tables.side_key;

  child->key = key;
  child->pawn_key = pawn_key;
  child->material_index = material;
  child->pst_sum = pst;
  child->reversible_plies = u8(reversible);
  mark_sets_current(*child, false);
  prefetch_for_child(table_key(key, reversible));
  if (pos.fifty_decided > child) pos.fifty_decided = child;  // the new node has no tree yet
  if (pos.pawn_table && (is_pawn(p) || is_king(p) || is_pawn(c)))
    prefetch(static_cast<const char*>(pos.pawn_table) +
             (pawn_key & pos.pawn_mask) * pos.pawn_entry_size);
  if (pos.material_table && c && !(material & MATERIAL_OVERFLOW))
    prefetch(pos.material_table + material);

  // Slider attack sets: recompute only those that a changed square touches.
  const Bitboard occ = b.bb[0] | b.bb[1];
  const Piece now_on_t = b.piece_on(t);
  // The piece is read again from the board because a promotion may have put a slider where a pawn
  // arrived.
  if (is_slider(now_on_t)) child->slider_attacks[t] = slider_attacks_from(now_on_t, t, occ);
  Bitboard others = occ ^ b.bb[W_PAWN] ^ b.bb[B_PAWN] ^ b.bb[W_KNIGHT] ^ b.bb[B_KNIGHT] ^
                    b.bb[W_KING] ^ b.bb[B_KING];
  others &= ~bit(t);
  if (castle) {
    child->slider_attacks[rook_to] = rook_attacks(rook_to, occ);
    others &= ~bit(rook_to);
  }
  while (others) {
    const Square s = pop_lsb(others);
    const Bitboard old = parent->slider_attacks[s];
    // A slider's set includes the first occupied square on each line. If no changed square lies in
    // it, no line was opened or shortened, and changes further out are hidden behind the blocker.
    if (!(old & changed)) {
      child->slider_attacks[s] = old;
      continue;
    }
    const Piece piece = b.piece_on(s);
    if (piece < QUEEN) {
      child->slider_attacks[s] = slider_attacks_from(piece, s, occ);
    } else if (!(changed & board_tables.bishop_lines[s])) {
      // Only the rank and file half is redone. For a queen on d1 and the move d2-d4, both changed
      // squares are on the d-file, so her diagonals are kept.
      child->slider_attacks[s] = (old & board_tables.bishop_lines[s]) | rook_attacks(s, occ);
    } else if (!(changed & board_tables.rook_lines[s])) {
      child->slider_attacks[s] = (old & board_tables.rook_lines[s]) | bishop_attacks(s, occ);
    } else {
      child->slider_attacks[s] = queen_attacks(s, occ);
    }
  }

  pos.cur = child;
  pos.history_index++;
  pos.key_history[pos.history_index] = key;
  pos.nodes++;
  child->move = move;
  child->node_flags = 0;
}

// Restores the squares and bitboards only; the keys, rights and counters come back with the parent
// record. The captured piece is read from the record being left.
template <Color Us>
void unmake_move(Move move) {
  constexpr Color Them = opposite<Us>;
  Board& b = pos.board;
  const PlyState* undone = pos.cur;
  const int f = move.from(), t = move.to();
  const Bitboard ft = bit(f) ^ bit(t);
  int p;
  if (move.is_promotion()) {
    // The square still holds the promoted piece, which tells which bitboard to clear; a pawn, not
    // that piece, returns to f.
    b.bb[b.square[t]] ^= bit(t);
    p = own<Us>(PAWN);
    b.bb[p] |= bit(f);
  } else {
    p = b.square[t];
    b.bb[p] ^= ft;
  }
  b.square[f] = u8(p);
  b.bb[Us] ^= ft;
  const int c = undone->captured;
  b.square[t] = u8(c);
  if (c) {
    b.bb[c] |= bit(t);
    b.bb[Them] |= bit(t);
  } else if (move.is_castling()) {
    const CastlingMove& castle = castling.move[Us][castling_side(move)];
    const Bitboard rr = bit(castle.rook_from) ^ bit(castle.rook_to);
    // These three writes must keep their order. With king f1 and rook h1, the rook's target is f1,
    // so clearing it has to come before the king is put back. The rook goes last because its start
    // square may be the king's target, emptied above.
    b.square[castle.rook_to] = 0;
    b.square[f] = u8(p);  // the king's square may be the rook's or the king's own destination
    b.square[castle.rook_from] = u8(own<Us>(ROOK));
    b.bb[own<Us>(ROOK)] ^= rr;
    b.bb[Us] ^= rr;
  } else if (move.is_en_passant()) {
    const int victim = t ^ 8;
    b.square[victim] = u8(own<Them>(PAWN));
    b.bb[own<Them>(PAWN)] |= bit(victim);
    b.bb[Them] |= bit(victim);
  }
  pos.cur--;
  pos.history_index--;
}

// Passes the turn without touching the board, so the attack data can be copied instead of
// computed. The en-passant square lapses and its key is removed.
void make_null_move() {
  PlyState* parent = pos.cur;
  PlyState* child = parent + 1;
  u64 key = parent->key ^ board_tables.side_key;
  if (parent->ep_square) key ^= board_tables.ep_key[file_of(parent->ep_square)];
  prefetch_for_child(key);  // a null move starts the count again
  if (pos.fifty_decided > child) pos.fifty_decided = child;
  child->key = key;
  child->pawn_key = parent->pawn_key;
  child->eval_key = 0;
  child->turn = ~parent->turn;
  child->material_index = parent->material_index;
  child->pst_sum = parent->pst_sum;
  child->castle_flags = parent->castle_flags;
  child->reversible_plies = 0;
  child->ep_square = 0;
  child->captured = 0;
  const Board& b = pos.board;
  Bitboard sliders = (b.bb[0] | b.bb[1]) ^ b.bb[W_PAWN] ^ b.bb[B_PAWN] ^ b.bb[W_KNIGHT] ^
                     b.bb[B_KNIGHT] ^ b.bb[W_KING] ^ b.bb[B_KING];
  // Only squares that hold a slider are copied. Entries for other squares keep old contents and
  // must not be read.
  while (sliders) {
    const int s = pop_lsb(sliders);
    child->slider_attacks[s] = parent->slider_attacks[s];
  }
  child->attacks[0] = parent->attacks[0];
  child->attacks[1] = parent->attacks[1];
  child->pawn_attacks[0] = parent->pawn_attacks[0];
  child->pawn_attacks[1] = parent->pawn_attacks[1];
  child->blockers[0] = parent->blockers[0];
  child->blockers[1] = parent->blockers[1];
  child->threats = parent->threats;
  child->passers = parent->passers;
  mark_sets_current(*child, sets_current(*parent));  // the board is the same
  pos.nodes++;
  pos.history_index++;
  pos.key_history[pos.history_index] = key;
  pos.cur = child;
  child->move = Move::none();
  child->node_flags = 0;
  // The same position seen from the other side, hence the opposite sign.
  child->static_eval = i16(-parent->static_eval);
}

void unmake_null_move() {
  pos.cur--;
  pos.history_index--;
}

void make_move_any(Move move) {
  if (cur().turn == White)
    make_move<White>(move);
  else
    make_move<Black>(move);
}

void unmake_move_any(Move move) {
  // After the move the side to move is the opponent of the mover.
  if (cur().turn == Black)
    unmake_move<White>(move);
  else
    unmake_move<Black>(move);
}

template void make_move<White>(Move);
template void make_move<Black>(Move);
template void unmake_move<White>(Move);
template void unmake_move<Black>(Move);
