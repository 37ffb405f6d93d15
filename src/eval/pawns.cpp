/*
 * Scores pawn structure and king shelter for one pawn hash slot. The entry builder clears the
 * slot, computes both shelter penalties, then walks each side's pawns once and subtracts Black's
 * result from White's. The two walks share a pair of running minimum distances, from which a term
 * for the king nearer to the pawns is made. They also leave per-colour pawn weights for the
 * bishops and passer files for the passed-pawn terms, while the draw weights damp the final value.
 * The inputs are pawns, kings and castling flags alone; a term that read anything else would make
 * entries found by pawn_key wrong.
 */
#include "eval/pawns.hpp"

#include <cstdlib>
#include <cstring>

#include "board/position.hpp"
#include "board/tables.hpp"
#include "eval/bitcount.hpp"

PawnEntry pawn_hash[1 << PAWN_HASH_BITS];
// Points at a real slot from the start, so it can be dereferenced before the first evaluation.
PawnEntry* pawn_entry = pawn_hash;

namespace {

// Shelter by relative rank of the nearest own pawn (0: none), for the edge, middle and centre file.
constexpr int Shelter[3][8] = {{30, 0, 5, 15, 20, 25, 25, 25},
                               {55, 0, 15, 40, 50, 55, 55, 55},
                               {30, 0, 10, 20, 25, 30, 30, 30}};
// Storm by relative rank of the nearest enemy pawn (0: none).
constexpr int Storm[3][8] = {
    {5, 0, 35, 15, 5, 0, 0, 0}, {10, 0, 50, 20, 10, 0, 0, 0}, {10, 0, 50, 20, 10, 0, 0, 0}};
// Pawn on the king's central diagonal, by the king's distance from the nearer edge.
constexpr int DiagonalShelter[4][8] = {{10, 0, 2, 4, 6, 8, 10, 10},
                                       {8, 0, 2, 4, 6, 7, 8, 8},
                                       {6, 0, 2, 3, 4, 5, 6, 6},
                                       {4, 0, 1, 2, 3, 4, 4, 4}};

// Weight of a pawn by rank and file, summed per square colour; bishops lose value for own pawns on
// their colour and half as much for enemy ones. Eight pawns at 5 make 40, which fits the u8
// totals.
constexpr u8 SquareWeight[8][8] = {{0, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 2, 2, 2, 2, 1, 1},
                                   {1, 2, 3, 3, 3, 3, 2, 1}, {1, 2, 3, 5, 5, 3, 2, 1},
                                   {1, 2, 3, 5, 5, 3, 2, 1}, {1, 2, 3, 3, 3, 3, 2, 1},
                                   {1, 1, 2, 2, 2, 2, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 0}};

// These tables are indexed by relative rank counted from 0, so index 3 is the fourth rank and
// index 6 the seventh.
constexpr i32 PasserBase[8] = {0, 0, 0, S(10, 10), S(20, 25), S(40, 50), S(60, 75), 0};
constexpr i32 ProtectedPasser[8] = {0, 0, 0, 0, S(5, 10), S(10, 15), S(15, 25), 0};
constexpr i32 OpenWingPasser[8] = {0, 0, 0, 0, S(2, 5), S(5, 10), S(10, 20), 0};
constexpr i32 ConnectedPasser[8] = {0, 0, 0, 0, S(5, 10), S(10, 15), S(20, 30), 0};
constexpr i32 Unopposed[8] = {0, 0, 0, S(5, 5), S(10, 12), S(20, 25), 0, 0};
constexpr int EnemyKingWeight[8] = {0, 0, 0, 2, 4, 6, 10, 0};
constexpr int OwnKingWeight[8] = {0, 0, 0, 1, 2, 3, 5, 0};
// Indexed by a number of files, 0 to 8. Two such factors are multiplied into a draw weight, so
// fewer pawn files mean stronger damping.
constexpr int DrawFactor[9] = {6, 5, 4, 3, 2, 1, 0, 0, 0};

constexpr i32 ISLAND = S(-7, -2);
constexpr i32 SPLIT = S(-4, -4);
constexpr i32 DOUBLED_OPEN = S(-7, -3);
constexpr i32 DOUBLED_OPEN_ISOLATED = S(-8, -6);
constexpr i32 ISOLATED_OPEN = S(-16, -17);
constexpr i32 BACKWARD_OPEN = S(-13, -14);
constexpr i32 DOUBLED_CLOSED = S(0, -1);
constexpr i32 DOUBLED_CLOSED_ISOLATED = S(-2, -9);
constexpr i32 ISOLATED_CLOSED = S(-3, -6);
constexpr i32 BACKWARD_CLOSED = S(-1, -2);

// The masks drop bits that wrap round the board edge: for the a-file the right shift would land on
// the h-file.
inline Bitboard adjacent_files(int f) {
  const Bitboard file = file_bb(f);
  return ((file << 1) & ~FILE_A) | ((file >> 1) & ~FILE_H);
}
// The files left of f (a to f - 1) and right of it: the rank pattern repeated on every rank.
inline Bitboard left_files(int f) { return ((Bitboard(1) << f) - 1) * FILE_A; }
// For the h-file the shifted value is 256, the low byte comes out as 0 and the set is empty.
inline Bitboard right_files(int f) { return (~((Bitboard(2) << f) - 1) & 0xFF) * FILE_A; }
// Bit f set for every file f that holds one of `b`.
inline unsigned occupied_files(Bitboard b) {
  // Folds all ranks onto the lowest byte by halves.
  b |= b >> 32;
  b |= b >> 16;
  b |= b >> 8;
  return unsigned(b & 0xFF);
}

// How far a king is from a square, measured for a pawn of colour Us there: a king that stands
// ahead of the square walks back at half the cost. A table for both colours: [Us][king][square].
struct KingDistances {
  u8 d[2][64][64];
};
constexpr KingDistances make_king_distances() {
  KingDistances t{};
  for (int us = 0; us < 2; us++)
    for (int king = 0; king < 64; king++)
      for (int sq = 0; sq < 64; sq++) {
        const int df =
            file_of(king) > file_of(sq) ? file_of(king) - file_of(sq) : file_of(sq) - file_of(king);
        const int dr =
            rank_of(king) > rank_of(sq) ? rank_of(king) - rank_of(sq) : rank_of(sq) - rank_of(king);
        const bool ahead = us == White ? rank_of(king) > rank_of(sq) : rank_of(king) < rank_of(sq);
        // The larger of the two parts counts because a king covers files and ranks together on a
        // diagonal. For a white pawn on e4, a king on g7 costs max(12, 9) = 12 and one on g1
        // max(12, 18) = 18. The largest possible cost, 42, fits a u8.
        const int a = 6 * df, b = (ahead ? 3 : 6) * dr;
        t.d[us][king][sq] = u8(a > b ? a : b);
      }
  return t;
}
constexpr KingDistances KingDistance = make_king_distances();
template <Color Us>
inline int king_distance(Square king, Square sq) {
  return KingDistance.d[Us][king][sq];
}

// Sums shelter and storm over three files and adds the central diagonal; a larger result means a
// weaker king. An empty file reads index 0 of the tables, which has its own penalty.
template <Color Us>
int shelter_penalty(Bitboard own_pawns, Bitboard their_pawns, Square ksq) {
  const int kf = file_of(ksq);
  int files[3];  // edge, middle, centre
  // A king on the a- or h-file uses the same three files as one on the b- or g-file, so the window
  // stays on the board.
  if (kf == 0)
    files[0] = 0, files[1] = 1, files[2] = 2;
  else if (kf <= 3)
    files[0] = kf - 1, files[1] = kf, files[2] = kf + 1;
  else if (kf <= 6)
    files[0] = kf + 1, files[1] = kf, files[2] = kf - 1;
  else
    files[0] = 7, files[1] = 6, files[2] = 5;
  // Own pawns behind the king give no shelter; enemy pawns are not filtered this way.
  const Bitboard own = own_pawns & (ranks_ahead<Us>(ksq) | rank_mask(ksq));
  int penalty = 0;
  for (int i = 0; i < 3; i++) {
    Bitboard o = own & file_bb(files[i]), t = their_pawns & file_bb(files[i]);
    int orank = o ? relative_rank<Us>(nearest<Us>(o)) : 0;
    int trank = t ? relative_rank<Us>(nearest<Us>(t)) : 0;
    penalty += Shelter[i][orank];
    // A storming pawn stopped directly by the own pawn counts half. With own g3 against enemy g4
    // before a white king on g1, the middle file adds 15 + 20 / 2 = 25. Without an own pawn the
    // test can match just rank 1, where the storm is 0 anyway.
    penalty += orank == trank - 1 ? Storm[i][trank] >> 1 : Storm[i][trank];
  }
  Bitboard d = own & board_tables.central_diagonal[ksq];
  int edge = kf < 7 - kf ? kf : 7 - kf;
  penalty += DiagonalShelter[edge][d ? relative_rank<Us>(nearest<Us>(d)) : 0];
  return penalty;
}

// Returns the structure score from the view of Us and lowers the two distances when a pawn is
// closer to a king. It adds into the entry's weights and passer files, so the entry must have been
// zeroed first.
template <class Count, Color Us>
[[gnu::always_inline]] inline i32 side_structure(PawnEntry& pawn_structure, int& dist_white_king,
                                                 int& dist_black_king) {
  constexpr Color Them = opposite<Us>;
  const Board& b = pos.board;
  const Bitboard ours = b.bb[own<Us>(PAWN)], theirs = b.bb[own<Them>(PAWN)], all = ours | theirs;
  const Bitboard our_attacks = pawn_attack_set<Us>(ours),
                 their_attacks = pawn_attack_set<Them>(theirs);
  const Square wk = king_square<White>(), bk = king_square<Black>();
  const Square our_king = Us == White ? wk : bk, their_king = Us == White ? bk : wk;
  i32 score = 0;

  // An island starts on every occupied file whose left neighbour is empty.
  const unsigned files = occupied_files(ours);
  // Pawns on the a-, b- and d-files leave bits a and d, two islands, for S(-14, -4).
  score += Count::count(files & ~(files << 1)) * ISLAND;

  u8& light = Us == White ? pawn_structure.white_light_pawns : pawn_structure.black_light_pawns;
  u8& dark = Us == White ? pawn_structure.white_dark_pawns : pawn_structure.black_dark_pawns;
  u8& passer_files =
      Us == White ? pawn_structure.white_passer_files : pawn_structure.black_passer_files;
  // Eight places suffice: a passer has no pawn ahead of it on its file, so a file supplies at most
  // one.
  int passer_squares[8], passer_count = 0;

  // Pawns from Us's first rank onward, files a to h within a rank.
  Bitboard order = Us == White ? ours : __builtin_bswap64(ours);
  while (order) {
    // For Black the byte swap mirrored the ranks, and relative_square turns the popped square back
    // into a real one.
    const Square s = relative_square<Us>(pop_lsb(order));
    const int f = file_of(s), rr = relative_rank<Us>(s);
    const Bitboard ahead = board_tables.front_span[Us][s],
                   behind = board_tables.front_span[Them][s];
    const Bitboard adjacent = adjacent_files(f) & ours;
    const Bitboard support_zone =
        Us == White ? board_tables.adjacent_behind[s] : board_tables.adjacent_ahead[s];
    // Limited to ranks beyond the pawn, so an enemy pawn right beside it does not stop it from
    // being passed.
    const Bitboard passed_zone =
        (Us == White ? board_tables.adjacent_ahead[s] : board_tables.adjacent_behind[s]) &
        ranks_ahead<Us>(s);

    const int to_white = king_distance<Us>(wk, s), to_black = king_distance<Us>(bk, s);
    if (to_white < dist_white_king) dist_white_king = to_white;
    if (to_black < dist_black_king) dist_black_king = to_black;

    (is_light(s) ? light : dark) += SquareWeight[rank_of(s)][f];

    // The file test keeps s - 2 on the same rank. Pawns on c4 and e4 are split unless an own
    // d-pawn stands on the fourth rank or beyond; one on d3 does not help.
    if (f >= 2 && (ours & bit(s - 2)) &&
        !(ours & file_bb(f - 1) & (ranks_ahead<Us>(s) | rank_mask(s))))
      score += SPLIT;

    // Open branch: no pawn of either colour ahead on the file. Of doubled pawns the front one can
    // come here, while the rear one goes to the closed branch.
    if (!(ahead & all)) {
      if (behind & ours) score += adjacent ? DOUBLED_OPEN : DOUBLED_OPEN_ISOLATED;
      if (!adjacent) {
        score += ISOLATED_OPEN;
      } else if (!(support_zone & ours)) {
        // Backward means the first square ahead that enemy pawns attack comes before the first one
        // own pawns cover. A white pawn on e3 with a neighbour on d5 is helped on e6 but stopped
        // on e4 by a black pawn on f5. A tie on the same square is not backward.
        Bitboard stopped = ahead & their_attacks, helped = ahead & our_attacks;
        if (stopped && (!helped || relative_rank<Us>(nearest<Us>(stopped)) <
                                       relative_rank<Us>(nearest<Us>(helped))))
          score += BACKWARD_OPEN;
      }
      bool passed = !(passed_zone & theirs);
      if (!passed) {
        // A pawn whose only opponents are the ones it attacks, with as many defenders: a
        // candidate that is scored as if it were passed.
        Bitboard opponents = passed_zone & theirs;
        // Own pawns that defend s stand where an enemy pawn on s would attack. White e5 against d6
        // counts as passed with an own pawn on d4 (one against one), but not without it.
        Bitboard defenders = board_tables.pawn_attacks[Them][s] & ours;
        passed = !(opponents & ~board_tables.pawn_attacks[Us][s]) &&
                 Count::count(opponents) <= Count::count(defenders);
      }
      if (passed) {
        score += PasserBase[rr];
        if (board_tables.pawn_attacks[Them][s] & ours) score += ProtectedPasser[rr];
        // An a- or h-pawn qualifies by itself, since the set of files beyond it is empty.
        if (!(theirs & left_files(f)) || !(theirs & right_files(f))) score += OpenWingPasser[rr];
        // The list holds just the passers found earlier, so a connected pair is scored once, with
        // the bonus of both: two on the fifth rank get S(10, 20).
        for (int i = 0; i < passer_count; i++) {
          int o = passer_squares[i];
          if (std::abs(file_of(o) - f) == 1 && (board_tables.zone_of_two[s] & bit(o)))
            score += ConnectedPasser[rr] + ConnectedPasser[relative_rank<Us>(o)];
        }
        passer_squares[passer_count++] = s;
        // Candidates are recorded too, so the passed-pawn terms treat them like real passers.
        passer_files |= u8(1 << f);
        if (rr >= 3) {
          const Square front = s + up<Us>();
          // Distances go to the square in front of the pawn. On the sixth rank, an enemy king at
          // 24 and an own king at 6 give 6 * 24 - 3 * 6 = 126 in the endgame.
          score += S(0, EnemyKingWeight[rr] * king_distance<Us>(their_king, front) -
                            OwnKingWeight[rr] * king_distance<Us>(our_king, front));
        }
      } else {
        score += Unopposed[rr];
      }
    } else {
      if ((ahead | behind) & ours) score += adjacent ? DOUBLED_CLOSED : DOUBLED_CLOSED_ISOLATED;
      if (!adjacent) {
        score += ISOLATED_CLOSED;
      } else if (!(support_zone & ours)) {
        // The branch guarantees a pawn ahead, so obstacle is not empty and its nearest square
        // exists.
        Bitboard obstacle = ahead & (all | their_attacks), helped = ahead & our_attacks;
        if (!helped ||
            relative_rank<Us>(nearest<Us>(helped)) > relative_rank<Us>(nearest<Us>(obstacle)))
          score += BACKWARD_CLOSED;
      }
    }
  }
  return score;
}

template <class Count>
[[gnu::always_inline]] inline void compute_entry(PawnEntry& pawn_structure) {
  const Board& b = pos.board;
  const PlyState& st = cur();
  // Clears what the slot held before, because the walks below add to the weights and OR into the
  // passer files.
  memset(&pawn_structure, 0, sizeof pawn_structure);
  pawn_structure.key = st.pawn_key;
  const Bitboard wp = b.bb[W_PAWN], bp = b.bb[B_PAWN];
  const Square wk = king_square<White>(), bk = king_square<Black>();
  pawn_structure.white_shelter_penalty = shelter_penalty<White>(wp, bp, wk);
  pawn_structure.black_shelter_penalty = shelter_penalty<Black>(bp, wp, bk);

  // Starts above any real distance (at most 42). Both walks lower the same pair, so it ends as
  // each king's distance to the closest pawn of either colour.
  int dist_white = 1 << 20, dist_black = 1 << 20;
  i32 score = side_structure<Count, White>(pawn_structure, dist_white, dist_black);
  score -= side_structure<Count, Black>(pawn_structure, dist_white, dist_black);
  // Positive when White's king is closer: distances of 6 and 18 add S(0, 12).
  if (wp | bp) score += S(0, dist_black - dist_white);

  const unsigned fw = occupied_files(wp), fb = occupied_files(bp);
  // Multiplies the factor for White's pawn files by that for its files without a black pawn. White
  // on a, b, c against Black on b, c gives 3 * 5 = 15.
  pawn_structure.white_draw_weight =
      u8(DrawFactor[Count::count(fw)] * DrawFactor[Count::count(fw & ~fb)]);
  pawn_structure.black_draw_weight =
      u8(DrawFactor[Count::count(fb)] * DrawFactor[Count::count(fb & ~fw)]);

  // A king next to an undefended enemy pawn can take it.
  if (board_tables.king_attacks[wk] & bp & ~pawn_attack_set<Black>(bp)) score += S(0, 5);
  if (board_tables.king_attacks[bk] & wp & ~pawn_attack_set<White>(wp)) score -= S(0, 5);

  const int c = st.castle_flags;
  // Adds 5 per castling right to the middlegame half.
  score += 5 * (((c & CASTLE_WK) != 0) + ((c & CASTLE_WQ) != 0) - ((c & CASTLE_BK) != 0) -
                ((c & CASTLE_BQ) != 0));
  pawn_structure.score = score;
}

}  // namespace

// The three builds differ in how they count bits. They must produce equal entries, as a slot does
// not record which build filled it.
__attribute__((target("popcnt,bmi,bmi2"))) void compute_pawn_entry_bmi(PawnEntry& pawn_structure) {
  compute_entry<BitManipulationCount>(pawn_structure);
}
__attribute__((target("popcnt"))) void compute_pawn_entry_popcnt(PawnEntry& pawn_structure) {
  compute_entry<HardwareCount>(pawn_structure);
}
void compute_pawn_entry_portable(PawnEntry& pawn_structure) {
  compute_entry<PortableCount>(pawn_structure);
}
