#include "board/picker.hpp"

#include <cstdint>
#include <utility>

#include "board/castling.hpp"
#include "board/checks.hpp"
#include "board/movegen.hpp"
#include "board/position.hpp"
#include "board/stats.hpp"
#include "board/tables.hpp"

Move pick_best() {
  PlyState& st = cur();
  u32* p = st.list_cursor;
  if (*p == 0) return Move::none();
  // Selects without branches (conditional moves): which word wins is unpredictable, and a
  // mispredicted branch per word costs more than the two moves. The words at even and at odd
  // distances from the cursor are scanned as two chains, which halves the chain of dependent
  // comparisons. Two equal words are the same word, so which one is taken is never seen.
  u32* even = p;
  i32 even_word = i32(*p);
  u32* odd = p;
  i32 odd_word = INT32_MIN;
  for (u32* q = p + 1;; q += 2) {
    const i32 w = i32(q[0]);
    if (!w) break;
    const bool odd_higher = w > odd_word;
    odd = odd_higher ? q : odd;
    odd_word = odd_higher ? w : odd_word;
    const i32 x = i32(q[1]);
    if (!x) break;
    const bool even_higher = x > even_word;
    even = even_higher ? q + 1 : even;
    even_word = even_higher ? x : even_word;
  }
  u32* const best = odd_word > even_word ? odd : even;
  std::swap(*best, *p);
  st.list_cursor = p + 1;
  return word_move(*p);
}

void score_quiet_moves(u32* list) {
  const PlyState& st = cur();
  const u8* square = pos.board.square;
  for (; *list; list++) {
    Move m = word_move(*list);
    if (square[m.to()] || m.is_special()) continue;
    if (m == st.killer[0])
      *list |= 0xFF0000;
    else if (m == st.killer[1])
      *list |= 0xFE0000;
    else
      *list |= u32(history_score(pos.board.piece_on(m.from()), m.to())) << 16;
  }
}

namespace {

// The killer and reply stages try a stored quiet move before the quiet list exists. A castling
// king may go to its own rook's square: the quiet stage skips the killers, so such a castling
// must be taken here.
template <Color Us>
bool usable_stored_quiet(Move m) {
  return m && (!pos.board.square[m.to()] || m.is_castling()) && !m.is_special() &&
         is_pseudo_legal<Us>(m);
}

}  // namespace

template <Color Us>
Move next_move() {
  PlyState& st = cur();
  u32* base = st.moves;
  Move m;
  switch (st.stage) {
    case STAGE_FULL:
      st.capture_mask = pos.board.bb[opposite<Us>];
      generate_captures<Us>(base);
      st.losing_captures_end = st.list_cursor = base;
      st.stage = STAGE_GOOD_CAPTURES;
      [[fallthrough]];
    case STAGE_GOOD_CAPTURES:
      // The exchange test runs on a capture only when its turn comes, since a cutoff often
      // comes first. One that fails it joins the losing captures at the front of the list
      // (before losing_captures_end), taking the place of a capture already handed out.
      while ((m = pick_best())) {
        if (exchange_test<Us>(m, 0)) return m;
        std::swap(st.list_cursor[-1], *st.losing_captures_end++);
      }
      st.stage = STAGE_GOOD_CAPTURES_DONE;
      [[fallthrough]];
    case STAGE_GOOD_CAPTURES_DONE:
      st.stage = STAGE_KILLER_0;
      if (usable_stored_quiet<Us>(st.killer[0])) return st.killer[0];
      [[fallthrough]];
    case STAGE_KILLER_0:
      st.stage = STAGE_KILLER_1;
      if (st.killer[1] != st.killer[0] && usable_stored_quiet<Us>(st.killer[1]))
        return st.killer[1];
      [[fallthrough]];
    case STAGE_KILLER_1:
      st.stage = STAGE_REPLY_0;
      m = st.reply_move[0];
      if (m != st.killer[0] && m != st.killer[1] && usable_stored_quiet<Us>(m)) return m;
      [[fallthrough]];
    case STAGE_REPLY_0:
      st.stage = STAGE_REPLY_1;
      m = st.reply_move[1];
      if (m != st.killer[0] && m != st.killer[1] && m != st.reply_move[0] &&
          usable_stored_quiet<Us>(m))
        return m;
      [[fallthrough]];
    case STAGE_REPLY_1:
      generate_quiet<Us>(st.losing_captures_end);
      st.list_cursor = st.losing_captures_end;
      st.stage = STAGE_QUIETS;
      [[fallthrough]];
    case STAGE_QUIETS:
      for (;;) {
        if (st.node_flags & NODE_FLAG_UNSORTED_QUIETS) {
          u32 w = *st.list_cursor;
          if (!w) break;
          st.list_cursor++;
          m = word_move(w);
        } else if (!(m = pick_best())) {
          break;
        }
        if (m != st.killer[0] && m != st.killer[1] && m != st.reply_move[0] &&
            m != st.reply_move[1])
          return m;
      }
      st.stage = STAGE_QUIETS_DONE;
      [[fallthrough]];
    case STAGE_QUIETS_DONE:
      *st.losing_captures_end = 0;
      st.list_cursor = base;
      st.stage = STAGE_LOSING_CAPTURES;
      [[fallthrough]];
    case STAGE_LOSING_CAPTURES:
      return pick_best();
    case STAGE_EVASIONS:
      st.capture_mask = ALL_SQUARES;
      generate_evasions<Us>(base);
      score_quiet_moves(base);
      st.list_cursor = base;
      st.stage = STAGE_EVASION_LIST;
      [[fallthrough]];
    case STAGE_EVASION_LIST:
      return pick_best();
    case STAGE_CAPTURES_CHECKS:
      generate_captures<Us>(base);
      st.list_cursor = base;
      st.stage = STAGE_TARGET_CAPTURES;
      [[fallthrough]];
    case STAGE_TARGET_CAPTURES:
      if ((m = pick_best())) return m;
      st.stage = STAGE_TARGET_CAPTURES_DONE;
      [[fallthrough]];
    case STAGE_TARGET_CAPTURES_DONE:
      generate_checks<Us>(base);
      st.list_cursor = base;
      st.stage = STAGE_CHECKS;
      [[fallthrough]];
    case STAGE_CHECKS:
      return pick_best();
    default:
      return Move::none();
  }
}

template <Color Us>
bool is_pseudo_legal(Move move) {
  constexpr Color Them = opposite<Us>;
  const Board& b = pos.board;
  const PlyState& st = cur();
  assert(sets_current(st));
  const int from = move.from(), to = move.to(), flags = move.flags();
  const int p = b.square[from], c = b.square[to];
  if (!p || color_of(p) != Us) return false;
  const Bitboard occ = b.bb[0] | b.bb[1];
  if (flags == FLAG_CASTLE) {
    // The king's castling square may hold its own rook, or the king itself.
    if (p != own<Us>(KING)) return false;
    for (CastlingSide side : CASTLING_SIDES) {
      const CastlingMove& m = castling.move[Us][side];
      if (from == m.king_from && to == m.king_to)
        return can_castle<Us>(side, occ, st.attacks[Them]);
    }
    return false;
  }
  if (c && (color_of(c) != Them || is_king(c))) return false;
  if (is_slider(p) &&
      (!(board_tables.queen_lines[from] & bit(to)) || (board_tables.between[from][to] & occ)))
    return false;

  if (flags == FLAG_EP)
    return p == own<Us>(PAWN) && st.ep_square && to == st.ep_square &&
           (board_tables.pawn_attacks[Us][from] & bit(to));
  if (flags & PROMO_MASK) {
    if (p != own<Us>(PAWN) || flags > PROMO_QUEEN || (flags & FLAG_CASTLE)) return false;
    if ((flags == PROMO_LBISHOP || flags == PROMO_DBISHOP) &&
        (flags == PROMO_LBISHOP) != is_light(to))
      return false;
  } else if (flags != 0) {
    return false;  // nibbles no move ever carries
  }

  if (p == own<Us>(PAWN)) {
    const bool last = relative_rank<Us>(to) == 7;
    if ((flags != 0) != last) return false;  // a promotion exactly when reaching the last rank
    if (board_tables.push_square[Us][from] & bit(to)) return !c;
    if (to == from + 2 * up<Us>())
      return !c && !(occ & bit(from + up<Us>())) && relative_rank<Us>(to) == 3;
    return (board_tables.pawn_attacks[Us][from] & bit(to)) && c;
  }
  if (p == own<Us>(KING))
    return (board_tables.king_attacks[from] & bit(to)) && !(st.attacks[Them] & bit(to));
  if (p == own<Us>(KNIGHT)) return (board_tables.knight_attacks[from] & bit(to)) != 0;
  return (st.slider_attacks[from] & bit(to)) != 0;
}

template <Color Us>
bool gives_check(Move move) {
  constexpr Color Them = opposite<Us>;
  const Board& b = pos.board;
  const int from = move.from(), to = move.to();
  const int K = king_square<Them>();
  if ((cur().blockers[Us] & bit(from)) && !(board_tables.line_through[K][from] & bit(to)))
    return true;
  const int p = b.square[from];
  const Bitboard occ = b.bb[0] | b.bb[1];
  switch (p >> 1) {
    case PAWN >> 1:
      if (board_tables.pawn_attacks[Us][to] & bit(K)) return true;
      // A promotion along the last rank (the new piece is not looked at).
      return relative_rank<Us>(to) == 7 && relative_rank<Us>(K) == 7 &&
             !(board_tables.between[to][K] & occ);
    case KNIGHT >> 1:
      return (board_tables.knight_attacks[to] & bit(K)) != 0;
    case LBISHOP >> 1:
    case DBISHOP >> 1:
      return (board_tables.bishop_lines[to] & bit(K)) && !(board_tables.between[to][K] & occ);
    case ROOK >> 1:
      return (board_tables.rook_lines[to] & bit(K)) && !(board_tables.between[to][K] & occ);
    case QUEEN >> 1:
      return (board_tables.queen_lines[to] & bit(K)) && !(board_tables.between[to][K] & occ);
    default:
      return false;
  }
}

template <Color Us>
bool answers_threat(Move move, Bitboard targets) {
  const Square from = move.from(), to = move.to();
  if (!targets) return false;
  if (targets & bit(from)) return true;
  const int p = pos.board.square[from];
  const int kind = p >> 1;
  if (kind == KING >> 1) return false;
  if (kind == PAWN >> 1) return (board_tables.pawn_attacks[Us][to] & targets) != 0;
  if (kind == KNIGHT >> 1) return (board_tables.knight_attacks[to] & targets) != 0;
  const Bitboard occ = pos.board.bb[0] | pos.board.bb[1];
  const Bitboard old_attacks = cur().slider_attacks[from];
  if (!more_than_one(targets)) {
    const int s = lsb(targets);
    const Bitboard lines = kind == ROOK >> 1    ? board_tables.rook_lines[to]
                           : kind == QUEEN >> 1 ? board_tables.queen_lines[to]
                                                : board_tables.bishop_lines[to];
    const Bitboard between = board_tables.between[s][to];
    return (lines & bit(s)) && between && !(old_attacks & bit(s)) && !(between & occ);
  }
  Bitboard from_to = kind == ROOK >> 1    ? rook_attacks(to, occ)
                     : kind == QUEEN >> 1 ? queen_attacks(to, occ)
                                          : bishop_attacks(to, occ);
  return (from_to & targets & ~old_attacks) != 0;
}

namespace {

// The least valuable piece of `set`, a non-empty set of Side's pieces (pawn, knight, bishops,
// rook, queen, king; lowest square within a kind).
template <Color Side>
Square least_valuable(Bitboard set) {
  const Bitboard* bb = pos.board.bb;
  const Bitboard kinds[5] = {bb[own<Side>(PAWN)], bb[own<Side>(KNIGHT)],
                             bb[own<Side>(LBISHOP)] | bb[own<Side>(DBISHOP)], bb[own<Side>(ROOK)],
                             bb[own<Side>(QUEEN)]};
  for (Bitboard k : kinds)
    if (set & k) return lsb(set & k);
  return lsb(set);  // the king is left
}

// Takes the attacker on `from` off the board of the exchange and lets the first slider of the
// same side behind it on the line to `d` join.
template <Color Side>
void remove_attacker(Square from, Square d, Bitboard& set, Bitboard& occ) {
  const Bitboard* bb = pos.board.bb;
  const int kind = pos.board.square[from] >> 1;
  set &= ~bit(from);
  if (kind == KNIGHT >> 1 || kind == KING >> 1) return;
  occ &= ~bit(from);
  const Bitboard queens = bb[own<Side>(QUEEN)];
  const Bitboard diagonal = bb[own<Side>(LBISHOP)] | bb[own<Side>(DBISHOP)] | queens;
  const Bitboard straight = bb[own<Side>(ROOK)] | queens;
  Bitboard candidates;
  if (kind == PAWN >> 1 || kind == LBISHOP >> 1 || kind == DBISHOP >> 1)
    candidates = diagonal;
  else if (kind == ROOK >> 1)
    candidates = straight;
  else  // a queen: the sliders that move along its line to d
    candidates = (board_tables.bishop_lines[d] & bit(from)) ? diagonal : straight;
  candidates &= occ & ~set & board_tables.line_through[d][from];
  while (candidates) {
    int s = pop_lsb(candidates);
    if (!(board_tables.between[s][d] & occ)) {
      set |= bit(s);
      return;
    }
  }
}

// Side's units that reach `d`; `diagonal` and `straight` are the slider reach from d over the
// exchange's occupancy, looked up once for both sides.
template <Color Side>
Bitboard attackers_of(Square d, Bitboard diagonal, Bitboard straight) {
  const Bitboard* bb = pos.board.bb;
  const Bitboard queens = bb[own<Side>(QUEEN)];
  return (board_tables.pawn_attacks[opposite<Side>][d] & bb[own<Side>(PAWN)]) |
         (board_tables.knight_attacks[d] & bb[own<Side>(KNIGHT)]) |
         (board_tables.king_attacks[d] & bb[own<Side>(KING)]) |
         (diagonal & (bb[own<Side>(LBISHOP)] | bb[own<Side>(DBISHOP)] | queens)) |
         (straight & (bb[own<Side>(ROOK)] | queens));
}

}  // namespace

// A balance beyond this has a king in it: no material sum comes near half a king.
constexpr int KING_TAKEN = KING_VALUE / 2;

template <Color Us>
bool exchange_test(Move move, int threshold) {
  constexpr Color Them = opposite<Us>;
  const Board& b = pos.board;
  const PlyState& st = cur();
  const Square from = move.from(), d = move.to();
  const int mover = b.square[from];
  const int a = PieceValue[mover], v = PieceValue[b.square[d]];
  if (v - a >= threshold || is_king(mover) || (st.blockers[Us] & bit(from)) ||
      move.is_en_passant() || !(st.attacks[Them] & bit(d)))
    return true;

  Bitboard occ = (b.bb[0] | b.bb[1]) & ~bit(from);
  const bool pawn_defends = (board_tables.pawn_attacks[Us][d] & b.bb[own<Them>(PAWN)]) != 0;
  // A defending pawn (or minor piece) takes the mover back, and taking it in turn wins no more
  // than its value.
  if (pawn_defends && v - a + PAWN_VALUE < threshold) return false;
  const Bitboard diagonal = bishop_attacks(d, occ);
  if ((pawn_defends || (board_tables.knight_attacks[d] & b.bb[own<Them>(KNIGHT)]) ||
       (diagonal & (b.bb[own<Them>(LBISHOP)] | b.bb[own<Them>(DBISHOP)]))) &&
      v - a + MINOR_VALUE < threshold)
    return false;

  const Bitboard straight = rook_attacks(d, occ);
  Bitboard theirs = attackers_of<Them>(d, diagonal, straight);
  Bitboard ours = attackers_of<Us>(d, diagonal, straight) & ~bit(from);
  int balance = v;
  int on_d = a;
  for (;;) {
    if (!theirs) return true;
    Square s = least_valuable<Them>(theirs);
    balance -= on_d;
    on_d = PieceValue[b.square[s]];
    remove_attacker<Them>(s, d, theirs, occ);
    if (balance < -KING_TAKEN) return false;  // our king had been taken
    balance += on_d;
    if (balance < threshold) return false;

    if (!ours) return false;
    s = least_valuable<Us>(ours);
    on_d = PieceValue[b.square[s]];
    remove_attacker<Us>(s, d, ours, occ);
    if (balance > KING_TAKEN) return true;  // their king had been taken
    if (balance - on_d >= threshold) return true;
  }
}

namespace {

void bump(u16& h, int amount) {
  if ((h & 0xFF) == 0xFF) h = u16((h >> 1) & 0x7F7F);
  h = u16(h + amount);
}

}  // namespace

void history_success(Piece piece, Square to) { bump(stats.history[piece][to], 0x0101); }
void history_try(Piece piece, Square to) { bump(stats.history[piece][to], 0x0001); }

template Move next_move<White>();
template Move next_move<Black>();
template bool is_pseudo_legal<White>(Move);
template bool is_pseudo_legal<Black>(Move);
template bool gives_check<White>(Move);
template bool gives_check<Black>(Move);
template bool answers_threat<White>(Move, Bitboard);
template bool answers_threat<Black>(Move, Bitboard);
template bool exchange_test<White>(Move, int);
template bool exchange_test<Black>(Move, int);
