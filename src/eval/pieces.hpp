// Piece activity, king attack, pins, passed-pawn dynamics and threatened units: the terms the
// evaluation adds to its packed sum, written once per colour as templates. Included only by
// evaluate.cpp, where they are compiled into the two builds of the evaluation.
#pragma once

#include <initializer_list>

#include "board/position.hpp"
#include "board/tables.hpp"
#include "eval/bitcount.hpp"
#include "eval/pawns.hpp"

namespace eval_detail {

// The weights, packed as S(middlegame, endgame) and grouped by the term that adds them.

// Pins and discoveries: the lone unit between a slider and the enemy king.
constexpr i32 PIN = S(2, 5);             // an enemy pawn or piece pinned to its king
constexpr i32 PINNED_QUEEN = S(10, 20);  // by a rook or a bishop
constexpr i32 BISHOP_PINS_ROOK = S(15, 25);
constexpr i32 DISCOVERY = S(3, 5);             // an own unit in front of a rook or bishop
constexpr i32 QUEEN_DISCOVERY = S(2, 4);       // an own piece in front of a queen
constexpr i32 QUEEN_PAWN_DISCOVERY = S(1, 2);  // an own pawn on the queen's diagonal

// King attack: every piece that reaches the enemy king's zone adds its weight, and the sum is
// scaled by the number of attackers (pawns that touch the zone count as one; a queen or rook
// counts once more per zone square it aims at with an own slider behind it on that line).
// The result is a middlegame term.
constexpr int QUEEN_ATTACK_WEIGHT = 40;
constexpr int ROOK_ATTACK_WEIGHT = 25;
constexpr int KNIGHT_ATTACK_WEIGHT = 15;
constexpr int BISHOP_ATTACK_WEIGHT = 15;
constexpr int MAX_KING_ATTACKERS = 15;  // more attackers scale like this many
inline constexpr int KingAttackScale[MAX_KING_ATTACKERS + 1] = {0,  1,  4,  9,  16, 25, 36, 49,
                                                                50, 50, 50, 50, 50, 50, 50, 50};
constexpr int KING_ATTACK_DIVISOR = 8;  // of weight * scale
// Without a queen the attack counts in eighths, one per remaining knight, bishop and rook.
constexpr int QUEENLESS_PIECES_DIVISOR = 8;

// Mobility per reachable square: safe squares (forward ones for the minors; for a rook, all
// squares without an own pawn or an enemy pawn attack).
constexpr i32 QUEEN_MOBILITY = S(2, 4);
constexpr i32 ROOK_MOBILITY = S(2, 3);
constexpr i32 KNIGHT_MOBILITY = S(6, 4);
constexpr i32 BISHOP_MOBILITY = S(5, 3);

// A piece that covers its own king's zone.
constexpr i32 QUEEN_DEFENDS_KING = S(5, 2);
constexpr i32 ROOK_DEFENDS_KING = S(3, 1);
constexpr i32 KNIGHT_DEFENDS_KING = S(4, 2);
constexpr i32 BISHOP_DEFENDS_KING = S(2, 1);

// A piece that attacks an enemy unit on one of its safe squares.
constexpr i32 QUEEN_HITS_UNIT = S(4, 4);
constexpr i32 ROOK_HITS_PAWN = S(2, 3);
constexpr i32 ROOK_HITS_MINOR = S(4, 5);
constexpr i32 MINOR_HITS_PAWN = S(3, 4);
constexpr i32 MINOR_HITS_MINOR = S(5, 5);  // a knight a bishop, a bishop a knight

// Heavy pieces on the seventh rank when enemy pawns or the enemy king stand on the last two;
// a rook also on the eighth with the king, and on the sixth with enemy units on the last three.
constexpr i32 QUEEN_ON_SEVENTH = S(-9, 17);
constexpr i32 QUEEN_ON_SEVENTH_KING_CUT = S(-9, 32);  // with a rook there, the king on the eighth
constexpr i32 ROOK_ON_SEVENTH = S(10, 17);
constexpr i32 ROOKS_DOUBLED_ON_SEVENTH = S(25, 33);  // with the king on the eighth
constexpr i32 ROOK_ON_EIGHTH = S(6, 1);
constexpr i32 ROOK_ON_SIXTH = S(10, 4);

// Rook files: half-open, then open (unguarded, or guarded by a minor with or without an own
// pawn to chase it), a half-open file whose enemy pawn cannot be defended by another, and a
// file shared with the enemy king.
constexpr i32 ROOK_HALF_OPEN = S(4, 0);
constexpr i32 ROOK_OPEN = S(20, 15);
constexpr i32 ROOK_OPEN_GUARD_CHASED = S(18, 6);
constexpr i32 ROOK_OPEN_GUARDED = S(8, 0);
constexpr i32 ROOK_UNSUPPORTED_PAWN = S(9, 10);
constexpr i32 ROOK_ON_KING_FILE = S(11, -11);

// Outposts (files b-g, relative ranks 4-6, out of reach of enemy pawns).
constexpr i32 KNIGHT_OUTPOST_UNDEFENDED = S(5, 0);
constexpr i32 KNIGHT_OUTPOST_IDLE = S(11, 0);  // defended, but reaches nothing
constexpr i32 KNIGHT_OUTPOST_FOURTH = S(18, 7);
constexpr i32 KNIGHT_OUTPOST = S(16, 5);        // fifth or sixth rank
constexpr i32 KNIGHT_OUTPOST_CENTRE = S(3, 3);  // on the d or e file
constexpr i32 OUTPOST_ACTIVE = S(4, 6);         // a defended rook or bishop that reaches a target
constexpr i32 OUTPOST = S(1, 2);

// Bishops: per enemy pawn of its colour ahead on a safe square.
constexpr i32 BISHOP_PAWN_TARGET = S(0, 2);

// Units left to capture.
constexpr i32 HANGING_ONE = S(-5, -5);
constexpr i32 HANGING_TWO = S(-25, -35);
constexpr i32 HANGING_MORE = S(-5, -5);  // per unit beyond two

// Passed pawns, by relative rank: a free square ahead, no own or enemy unit in front, a path
// the enemy does not control, a queen against no enemy piece.
inline constexpr i32 SquareAheadEmpty[8] = {0, 0, 0, S(1, 2), S(2, 3), S(3, 5), S(5, 10), 0};
inline constexpr i32 NoOwnUnitAhead[8] = {0, 0, 0, 0, 0, S(3, 5), S(5, 10), 0};
inline constexpr i32 NoEnemyUnitAhead[8] = {0, 0, 0, 0, S(5, 10), S(15, 30), S(25, 50), 0};
inline constexpr i32 PathSafe[8] = {0, 0, 0, 0, S(5, 10), S(10, 20), S(20, 40), 0};
inline constexpr i32 QueenAgainstNoPiece[8] = {0,         0,         0,         S(5, 5),
                                               S(10, 10), S(20, 20), S(40, 40), 0};
constexpr i32 PASSER_BEHIND_ROOK = S(-100, -100);  // on the seventh, its own rook in front
constexpr i32 PASSER_BEHIND_QUEEN = S(-10, -10);   // likewise, with the queen alone

// King file, minors.
constexpr i32 HEAVY_ON_KING_FILE = S(0, 5);  // the file has pawns
constexpr i32 HEAVY_ON_OPEN_KING_FILE = S(5, 20);
constexpr i32 MINOR_DEFENDED_BY_PAWN = S(1, 6);
constexpr i32 MINOR_UNDEFENDED = S(-4, 6);

// Pin and discovery candidates by the code of the lone piece between a white slider and the
// black king; Black's tables flip every code's colour bit.
struct PinTables {
  i32 queen_line[16], queen_diagonal[16], rook[16], bishop[16];
};
constexpr PinTables make_white_pins() {
  PinTables t{};
  for (int c : {W_KNIGHT, W_LBISHOP, W_DBISHOP, W_KING}) t.queen_line[c] = QUEEN_DISCOVERY;
  for (int c : {B_KNIGHT, B_LBISHOP, B_DBISHOP}) t.queen_line[c] = PIN;
  t.queen_diagonal[W_PAWN] = QUEEN_PAWN_DISCOVERY;
  for (int c : {W_KNIGHT, W_ROOK, W_KING}) t.queen_diagonal[c] = QUEEN_DISCOVERY;
  for (int c : {B_KNIGHT, B_ROOK}) t.queen_diagonal[c] = PIN;
  for (int c : {W_KNIGHT, W_LBISHOP, W_DBISHOP, W_KING}) t.rook[c] = DISCOVERY;
  for (int c : {B_PAWN, B_KNIGHT, B_LBISHOP, B_DBISHOP}) t.rook[c] = PIN;
  t.rook[B_QUEEN] = PINNED_QUEEN;
  for (int c : {W_PAWN, W_KNIGHT, W_ROOK, W_KING}) t.bishop[c] = DISCOVERY;
  for (int c : {B_PAWN, B_KNIGHT}) t.bishop[c] = PIN;
  t.bishop[B_ROOK] = BISHOP_PINS_ROOK;
  t.bishop[B_QUEEN] = PINNED_QUEEN;
  return t;
}
constexpr PinTables flip_colours(const PinTables& w) {
  PinTables t{};
  for (int c = 2; c < 16; c++) {
    t.queen_line[c ^ 1] = w.queen_line[c];
    t.queen_diagonal[c ^ 1] = w.queen_diagonal[c];
    t.rook[c ^ 1] = w.rook[c];
    t.bishop[c ^ 1] = w.bishop[c];
  }
  return t;
}
inline constexpr PinTables Pins[2] = {make_white_pins(), flip_colours(make_white_pins())};

// Files b-g, relative ranks 4-6.
template <Color Us>
constexpr Bitboard outpost_zone() {
  constexpr Bitboard white = (RANK_4 | RANK_5 | RANK_6) & ~FILE_A & ~FILE_H;
  return Us == White ? white : __builtin_bswap64(white);
}

// Enemy pawns on the adjacent files beyond `sq`: they could one day chase a piece from it.
template <Color Us>
inline Bitboard chasers_zone(Square sq) {
  return (Us == White ? board_tables.adjacent_ahead[sq] : board_tables.adjacent_behind[sq]) &
         ranks_ahead<Us>(sq);
}

inline Bitboard all_bishops(const Board& b, Color c) { return b.bb[LBISHOP + c] | b.bb[DBISHOP + c]; }

struct Context {
  i32 sum;
  Bitboard occ;
  Bitboard units[2], pawns[2], pawn_att[2], king_zone[2];
  Bitboard targets[2];  // safe squares, widened by the enemy pieces from the knight loops on
  Square king[2];
  int attackers[2], attack_weight[2];
};

template <Color Us>
inline void add(Context& c, i32 v) {
  if (Us == White)
    c.sum += v;
  else
    c.sum -= v;
}

// Half-open and open files for a rook on `sq`; Board and pawn attacks as of this position.
template <Color Us>
inline i32 rook_file_bonus(const Board& b, Square sq, Bitboard their_pawn_attacks) {
  constexpr Color Them = opposite<Us>;
  const Bitboard span = board_tables.front_span[Us][sq];
  const Bitboard our_pawns = b.bb[own<Us>(PAWN)], their_pawns = b.bb[own<Them>(PAWN)];
  if (span & our_pawns) return 0;
  i32 v = ROOK_HALF_OPEN;
  if (!(span & their_pawns)) {
    Bitboard guarded = span & (b.bb[own<Them>(KNIGHT)] | all_bishops(b, Them)) & their_pawn_attacks;
    if (!guarded) {
      v += ROOK_OPEN;
    } else {
      Square m = nearest<Us>(guarded);
      Bitboard below =
          (Us == White ? board_tables.adjacent_behind[m] : board_tables.adjacent_ahead[m]) &
          ~rank_mask(m);
      v += (below & our_pawns) ? ROOK_OPEN_GUARD_CHASED : ROOK_OPEN_GUARDED;
    }
  } else {
    const Square p = nearest<Us>(span & their_pawns);
    // Squares beyond p seen from Us are behind it for its owner.
    if (!(chasers_zone<Us>(p) & their_pawns)) v += ROOK_UNSUPPORTED_PAWN;
  }
  if (span & b.bb[own<Them>(KING)]) v += ROOK_ON_KING_FILE;
  return v;
}

// Knight outposts: `attacks` are the knight's squares, `targets` Us's widened safe set.
template <Color Us>
inline i32 knight_outpost_bonus(const Board& b, Square sq, Bitboard attacks, Bitboard targets,
                                Bitboard their_king_zone, Bitboard our_pawn_attacks) {
  constexpr Color Them = opposite<Us>;
  if (!(outpost_zone<Us>() & bit(sq)) || (chasers_zone<Us>(sq) & b.bb[own<Them>(PAWN)])) return 0;
  if (!(our_pawn_attacks & bit(sq))) return KNIGHT_OUTPOST_UNDEFENDED;
  if (!(attacks & (their_king_zone | (targets & b.bb[Them])))) return KNIGHT_OUTPOST_IDLE;
  i32 v = relative_rank<Us>(sq) == 4 ? KNIGHT_OUTPOST_FOURTH : KNIGHT_OUTPOST;
  if (file_of(sq) == 3 || file_of(sq) == 4) v += KNIGHT_OUTPOST_CENTRE;
  return v;
}

// Units left to capture: one costs little, two or more a lot.
inline i32 hanging_penalty(int n) {
  if (n == 0) return 0;
  if (n == 1) return HANGING_ONE;
  return HANGING_TWO + (n - 2) * HANGING_MORE;
}

// Lone piece between a slider on `from` and the enemy king: a pin or a discovery.
template <Color Us>
[[gnu::always_inline]] inline void pin_or_discovery(Context& c, PlyState& st, Square from,
                                                    const i32* table) {
  Bitboard x = board_tables.between[c.king[opposite<Us>]][from] & c.occ;
  if (x && !more_than_one(x)) {
    st.blockers[Us] |= x;
    add<Us>(c, table[pos.board.square[lsb(x)]]);
  }
}

template <class Count, Color Us>
[[gnu::always_inline]] inline void queens(Context& c, PlyState& st) {
  constexpr Color Them = opposite<Us>;
  const Board& b = pos.board;
  const Bitboard our_bishops = all_bishops(b, Us), our_rooks = b.bb[own<Us>(ROOK)];
  for (Bitboard qs = b.bb[own<Us>(QUEEN)]; qs;) {
    const Square q = pop_lsb(qs);
    const Bitboard a = st.slider_attacks[q];
    st.attacks[Us] |= a;
    {
      Bitboard x = board_tables.between[c.king[Them]][q] & c.occ;
      if (x && !more_than_one(x)) {
        st.blockers[Us] |= x;
        const i32* table =
            (board_tables.bishop_lines[q] & x) ? Pins[Us].queen_diagonal : Pins[Us].queen_line;
        add<Us>(c, table[b.square[lsb(x)]]);
      }
    }
    if (a & c.king_zone[Them]) {
      c.attackers[Us]++;
      c.attack_weight[Us] += QUEEN_ATTACK_WEIGHT;
      for (Bitboard z = a & c.king_zone[Them]; z;) {
        const int t = pop_lsb(z);
        const Bitboard line = a & board_tables.line_through[q][t];
        if ((line & our_bishops & board_tables.bishop_lines[q]) ||
            (line & our_rooks & board_tables.rook_lines[q]))
          c.attackers[Us]++;
      }
    }
    i32 v = 0;
    if (a & c.king_zone[Us]) v += QUEEN_DEFENDS_KING;
    if (a & b.bb[Them] & c.targets[Us]) v += QUEEN_HITS_UNIT;
    v += Count::count(a & c.targets[Us]) * QUEEN_MOBILITY;
    if (relative_rank<Us>(q) == 6 && ((c.pawns[Them] | b.bb[own<Them>(KING)]) &
                                      (relative_rank_mask<Us>(6) | relative_rank_mask<Us>(7)))) {
      bool king_cut =
          (a & our_rooks & relative_rank_mask<Us>(6)) && relative_rank<Us>(c.king[Them]) == 7;
      v += king_cut ? QUEEN_ON_SEVENTH_KING_CUT : QUEEN_ON_SEVENTH;
    }
    add<Us>(c, v);
  }
}

template <class Count, Color Us>
[[gnu::always_inline]] inline void rooks(Context& c, PlyState& st) {
  constexpr Color Them = opposite<Us>;
  const Board& b = pos.board;
  const Bitboard heavy = b.bb[own<Us>(ROOK)] | b.bb[own<Us>(QUEEN)];
  for (Bitboard rs = b.bb[own<Us>(ROOK)]; rs;) {
    const Square r = pop_lsb(rs);
    const Bitboard a = st.slider_attacks[r];
    st.attacks[Us] |= a;
    if (board_tables.rook_lines[r] & bit(c.king[Them]))
      pin_or_discovery<Us>(c, st, r, Pins[Us].rook);
    i32 v = Count::count(a & ~(c.pawn_att[Them] | c.pawns[Us])) * ROOK_MOBILITY;
    if (a & c.king_zone[Them]) {
      c.attackers[Us]++;
      c.attack_weight[Us] += ROOK_ATTACK_WEIGHT;
      for (Bitboard z = a & c.king_zone[Them]; z;)
        if (a & board_tables.line_through[r][pop_lsb(z)] & heavy) c.attackers[Us]++;
    }
    if (a & c.king_zone[Us]) v += ROOK_DEFENDS_KING;
    if (a & c.pawns[Them] & c.targets[Us]) v += ROOK_HITS_PAWN;
    if (a & (b.bb[own<Them>(KNIGHT)] | all_bishops(b, Them)) & c.targets[Us]) v += ROOK_HITS_MINOR;
    st.threats |= b.bb[own<Them>(QUEEN)] & a;
    v += rook_file_bonus<Us>(b, r, c.pawn_att[Them]);
    if ((outpost_zone<Us>() & bit(r)) && (c.pawn_att[Us] & bit(r)) &&
        !(chasers_zone<Us>(r) & c.pawns[Them])) {
      Bitboard along = a & rank_mask(r);
      v += (along & (c.king_zone[Them] | (b.bb[Them] & c.targets[Us]))) ? OUTPOST_ACTIVE : OUTPOST;
    }
    const int rr = relative_rank<Us>(r), krr = relative_rank<Us>(c.king[Them]);
    const Bitboard their_pawns_and_king = c.pawns[Them] | b.bb[own<Them>(KING)];
    if (rr == 6 &&
        (their_pawns_and_king & (relative_rank_mask<Us>(6) | relative_rank_mask<Us>(7)))) {
      bool doubled = (a & heavy & relative_rank_mask<Us>(6)) && krr == 7;
      v += doubled ? ROOKS_DOUBLED_ON_SEVENTH : ROOK_ON_SEVENTH;
    } else if (rr == 7 && krr == 7) {
      v += ROOK_ON_EIGHTH;
    } else if (rr == 5 &&
               (their_pawns_and_king & (relative_rank_mask<Us>(5) | relative_rank_mask<Us>(6) |
                                        relative_rank_mask<Us>(7)))) {
      v += ROOK_ON_SIXTH;
    }
    add<Us>(c, v);
  }
}

template <class Count, Color Us>
[[gnu::always_inline]] inline void knights(Context& c, PlyState& st) {
  constexpr Color Them = opposite<Us>;
  const Board& b = pos.board;
  for (Bitboard ns = b.bb[own<Us>(KNIGHT)]; ns;) {
    const Square n = pop_lsb(ns);
    const Bitboard a = board_tables.knight_attacks[n];
    st.attacks[Us] |= a;
    if (a & c.king_zone[Them]) c.attackers[Us]++, c.attack_weight[Us] += KNIGHT_ATTACK_WEIGHT;
    i32 v = Count::count(a & c.targets[Us] & ranks_ahead<Us>(n)) * KNIGHT_MOBILITY;
    if (a & c.king_zone[Us]) v += KNIGHT_DEFENDS_KING;
    if (a & c.pawns[Them] & c.targets[Us]) v += MINOR_HITS_PAWN;
    if (a & all_bishops(b, Them) & c.targets[Us]) v += MINOR_HITS_MINOR;
    st.threats |= (b.bb[own<Them>(ROOK)] | b.bb[own<Them>(QUEEN)]) & a;
    v += knight_outpost_bonus<Us>(b, n, a, c.targets[Us], c.king_zone[Them], c.pawn_att[Us]);
    add<Us>(c, v);
  }
}

template <class Count, Color Us>
[[gnu::always_inline]] inline void bishops(Context& c, PlyState& st,
                                           const PawnEntry& pawn_structure) {
  constexpr Color Them = opposite<Us>;
  const Board& b = pos.board;
  for (Bitboard bs = all_bishops(b, Us); bs;) {
    const Square s = pop_lsb(bs);
    const Bitboard a = st.slider_attacks[s];
    st.attacks[Us] |= a;
    if (board_tables.bishop_lines[s] & bit(c.king[Them]))
      pin_or_discovery<Us>(c, st, s, Pins[Us].bishop);
    if (a & c.king_zone[Them]) c.attackers[Us]++, c.attack_weight[Us] += BISHOP_ATTACK_WEIGHT;
    i32 v = Count::count(a & c.targets[Us] & ranks_ahead<Us>(s)) * BISHOP_MOBILITY;
    if (a & c.king_zone[Us]) v += BISHOP_DEFENDS_KING;
    if (a & c.pawns[Them] & c.targets[Us]) v += MINOR_HITS_PAWN;
    if (a & b.bb[own<Them>(KNIGHT)] & c.targets[Us]) v += MINOR_HITS_MINOR;
    st.threats |= (b.bb[own<Them>(ROOK)] | b.bb[own<Them>(QUEEN)]) & a;
    const bool light = is_light(s);
    v += Count::count(c.pawns[Them] & squares_like(s) & ranks_ahead<Us>(s) & c.targets[Us]) *
         BISHOP_PAWN_TARGET;
    const int our_count =
        light ? (Us == White ? pawn_structure.white_light_pawns : pawn_structure.black_light_pawns)
              : (Us == White ? pawn_structure.white_dark_pawns : pawn_structure.black_dark_pawns);
    const int their_count =
        light ? (Us == White ? pawn_structure.black_light_pawns : pawn_structure.white_light_pawns)
              : (Us == White ? pawn_structure.black_dark_pawns : pawn_structure.white_dark_pawns);
    const int w = our_count + their_count / 2;
    v -= S(w, w);
    if ((outpost_zone<Us>() & bit(s)) && !(chasers_zone<Us>(s) & c.pawns[Them]) &&
        (c.pawn_att[Us] & bit(s)))
      v += (a & (c.king_zone[Them] | (b.bb[Them] & c.targets[Us]))) ? OUTPOST_ACTIVE : OUTPOST;
    add<Us>(c, v);
  }
}

// Us's attack on the enemy king, with the weakness of the enemy's pawn shelter: a middlegame
// value for Us.
template <class Count, Color Us>
inline int king_attack(const Context& c, const PawnEntry& pawn_structure) {
  const Board& b = pos.board;
  int count = c.attackers[Us] > MAX_KING_ATTACKERS ? MAX_KING_ATTACKERS : c.attackers[Us];
  int v =
      c.attack_weight[Us] * KingAttackScale[count] / KING_ATTACK_DIVISOR +
      (Us == White ? pawn_structure.black_shelter_penalty : pawn_structure.white_shelter_penalty);
  if (!b.bb[own<Us>(QUEEN)])
    v = v * Count::count(b.bb[own<Us>(KNIGHT)] | all_bishops(b, Us) | b.bb[own<Us>(ROOK)]) /
        QUEENLESS_PIECES_DIVISOR;
  return v;
}

template <class Count, Color Us>
[[gnu::always_inline]] inline void passed_pawns(Context& c, PlyState& st,
                                                const PawnEntry& pawn_structure) {
  constexpr Color Them = opposite<Us>;
  const Board& b = pos.board;
  const Bitboard our_heavy = b.bb[own<Us>(ROOK)] | b.bb[own<Us>(QUEEN)];
  const Bitboard their_heavy = b.bb[own<Them>(ROOK)] | b.bb[own<Them>(QUEEN)];
  const bool no_minor_or_queen =
      !(b.bb[own<Us>(KNIGHT)] | all_bishops(b, Us) | b.bb[own<Us>(QUEEN)]);
  const bool no_minor_or_rook = !(b.bb[own<Us>(KNIGHT)] | all_bishops(b, Us) | b.bb[own<Us>(ROOK)]);
  const bool they_have_no_piece =
      !(b.bb[own<Them>(KNIGHT)] | all_bishops(b, Them) | b.bb[own<Them>(ROOK)]);
  const unsigned files =
      Us == White ? pawn_structure.white_passer_files : pawn_structure.black_passer_files;
  // Only the files with a passer, a to h.
  for (unsigned rest = files; rest; rest &= rest - 1) {
    const int f = __builtin_ctz(rest);
    const Bitboard on_file = c.pawns[Us] & file_bb(f);
    if (!on_file) continue;
    const Square p = farthest<Us>(on_file);
    st.passers |= bit(p);
    const int i = relative_rank<Us>(p);
    if (i < 3) continue;
    const Bitboard span = board_tables.front_span[Us][p], rear = board_tables.front_span[Them][p];
    // A rook or queen behind the pawn that sees it (the nearest one behind).
    auto backed = [&](Bitboard heavy) {
      Bitboard h = rear & heavy;
      return h && (st.slider_attacks[farthest<Us>(h)] & bit(p));
    };
    const bool support = backed(our_heavy), pressure = backed(their_heavy);
    int connected = 0;
    for (Bitboard n = board_tables.king_attacks[p] & ~file_bb(f) & c.pawns[Us]; n;) {
      const Square x = pop_lsb(n);
      if (!((board_tables.front_span[Us][x] | chasers_zone<Us>(x)) & c.pawns[Them])) connected++;
    }
    i32 v = 0;
    if (no_minor_or_queen) {
      if ((span & b.bb[own<Us>(ROOK)]) && i == 6) v += PASSER_BEHIND_ROOK;
      if ((span & b.bb[own<Us>(KING)]) && ((rear | span) & b.bb[own<Them>(ROOK)]))
        v += S(0, -(1 << (i - 1)));
    }
    if (!pressure || connected) {
      if (!(pos.board.square[p + up<Us>()])) v += SquareAheadEmpty[i];
      if (!(span & b.bb[Us])) v += NoOwnUnitAhead[i];
      if (!(span & b.bb[Them])) {
        v += NoEnemyUnitAhead[i];
        if (!(span & st.attacks[Them] & ~st.attacks[Us]) || support || connected >= 2)
          v += PathSafe[i];
      }
    }
    if (no_minor_or_rook && (span & b.bb[own<Us>(QUEEN)]) && i == 6) v += PASSER_BEHIND_QUEEN;
    if (b.bb[own<Us>(QUEEN)] && they_have_no_piece) v += QueenAgainstNoPiece[i];
    add<Us>(c, v);
  }
}

template <class Count, Color Us>
[[gnu::always_inline]] inline void safety_and_small_terms(Context& c, PlyState& st) {
  constexpr Color Them = opposite<Us>;
  const Board& b = pos.board;
  st.threats |= b.bb[Us] & st.attacks[Them] & ~st.attacks[Us];
  add<Us>(c, hanging_penalty(Count::count(st.threats & b.bb[Us])));
  const Bitboard king_file = file_bb(file_of(c.king[Them]));
  if (king_file & (b.bb[own<Us>(ROOK)] | b.bb[own<Us>(QUEEN)]))
    add<Us>(c, (king_file & (c.pawns[White] | c.pawns[Black])) ? HEAVY_ON_KING_FILE
                                                               : HEAVY_ON_OPEN_KING_FILE);
  const Bitboard minors = b.bb[own<Us>(KNIGHT)] | all_bishops(b, Us);
  add<Us>(c, Count::count(minors & c.pawn_att[Us]) * MINOR_DEFENDED_BY_PAWN);
  add<Us>(c, Count::count(minors & ~st.attacks[Us]) * MINOR_UNDEFENDED);
}

}  // namespace eval_detail
