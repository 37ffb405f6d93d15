#include "eval/bitbase.hpp"

#include <cstdlib>
#include <cstring>

#include "board/tables.hpp"

BitbaseBuildInfo bitbase_build_info;
u64 kpk_bitbase[2][64][64];

namespace {

enum : u8 { UNDECIDED = 0, DRAWN = 1, WON = 2, RESULT = 3 };
// Set beside an undecided result when a successor changed since the position was last
// examined; a clean position would come out undecided again, so a pass only counts it.
constexpr u8 DIRTY = 4;

constexpr int POSITIONS = 2 * 64 * 64 * 64;
// The build's working memory (2.5 MB), taken for the build and given back after it: every
// process builds the table, and none needs these afterwards.
struct BuildMemory {
  u8 result[POSITIONS];
  int open_list[POSITIONS];
};
u8* scratch = nullptr;

inline int index_of(int stm, int p, int s, int w) { return ((stm * 64 + p) * 64 + s) * 64 + w; }

inline bool next_to(int a, int b) { return (board_tables.king_attacks[a] >> b) & 1; }

u8 classify_initial(int stm, int p, int s, int w) {
  if (rank_of(p) < 1 || rank_of(p) > 6) return DRAWN;
  if (p == s || p == w || s == w) return DRAWN;
  if ((board_tables.pawn_attacks[White][p] >> w) & 1 && !(stm == 1 && next_to(s, p))) return DRAWN;
  return UNDECIDED;
}

// The lone king moves: drawn as soon as one reply draws, won once every reply is won.
u8 lone_side_to_move(int p, int s, int w) {
  Bitboard m = board_tables.king_attacks[w] & ~board_tables.pawn_attacks[White][p] &
               ~board_tables.king_attacks[s];
  if (!m) return DRAWN;
  bool open = false;
  while (m) {
    int t = pop_lsb(m);
    u8 r = scratch[index_of(0, p, s, t)] & RESULT;
    if (r == DRAWN) return DRAWN;
    if (r == UNDECIDED) open = true;
  }
  return open ? UNDECIDED : WON;
}

// The pawn side moves: won as soon as one move wins, drawn once no move can.
u8 pawn_side_to_move(int p, int s, int w) {
  bool open = false;
  Bitboard m = board_tables.king_attacks[s] & ~board_tables.king_attacks[w] & ~bit(p);
  while (m) {
    int t = pop_lsb(m);
    u8 r = scratch[index_of(1, p, t, w)] & RESULT;
    if (r == WON) return WON;
    if (r == UNDECIDED) open = true;
  }
  int push = p + 8;
  if (push != s && push != w) {
    if (rank_of(push) < 7) {
      u8 r = scratch[index_of(1, push, s, w)] & RESULT;
      if (r == WON) return WON;
      if (r == UNDECIDED) open = true;
      int dbl = p + 16;
      if (rank_of(p) == 1 && dbl != s && dbl != w) {
        r = scratch[index_of(1, dbl, s, w)] & RESULT;
        if (r == WON) return WON;
        if (r == UNDECIDED) open = true;
      }
    } else if (!(next_to(w, push) && !next_to(s, push))) {
      return WON;
    }
  }
  return open ? UNDECIDED : DRAWN;
}

// Marks every position that can move into `i` (a superset is harmless).
void mark_predecessors(int i) {
  const int w = i & 63, s = (i >> 6) & 63, p = (i >> 12) & 63, stm = i >> 18;
  // Positions with the pawn on the first or last rank are never looked up as successors.
  if (rank_of(p) == 0 || rank_of(p) == 7) return;
  if (stm == 0) {
    for (Bitboard b = board_tables.king_attacks[w]; b;)
      scratch[index_of(1, p, s, pop_lsb(b))] |= DIRTY;
  } else {
    for (Bitboard b = board_tables.king_attacks[s]; b;)
      scratch[index_of(0, p, pop_lsb(b), w)] |= DIRTY;
    if (p >= 8) scratch[index_of(0, p - 8, s, w)] |= DIRTY;
    if (p >= 16) scratch[index_of(0, p - 16, s, w)] |= DIRTY;
  }
}

}  // namespace

void init_bitbase() {
  memset(&bitbase_build_info, 0, sizeof bitbase_build_info);
  memset(kpk_bitbase, 0, sizeof kpk_bitbase);
  BuildMemory* memory = static_cast<BuildMemory*>(malloc(sizeof(BuildMemory)));
  if (!memory) return;  // no memory even for this: no position counts as won
  scratch = memory->result;
  int* const open_list = memory->open_list;
  memset(scratch, DIRTY, POSITIONS);
  // The first pass visits every position; later passes only those still undecided, kept in
  // ascending order so that every pass sees the positions in the same order.
  int open_count = 0, previous = -1;
  for (int pass = 0; pass < 64; pass++) {
    int undecided = 0, kept = 0;
    const int total = pass == 0 ? POSITIONS : open_count;
    for (int n = 0; n < total; n++) {
      const int i = pass == 0 ? n : open_list[n];
      if (scratch[i] & RESULT) continue;
      undecided++;
      if (!(scratch[i] & DIRTY)) {
        open_list[kept++] = i;
        continue;
      }
      scratch[i] = UNDECIDED;
      const int w = i & 63, s = (i >> 6) & 63, p = (i >> 12) & 63, stm = i >> 18;
      u8 r = classify_initial(stm, p, s, w);
      if (r == UNDECIDED) r = stm ? lone_side_to_move(p, s, w) : pawn_side_to_move(p, s, w);
      if (r == UNDECIDED) {
        open_list[kept++] = i;
      } else {
        scratch[i] = r;
        mark_predecessors(i);
      }
    }
    open_count = kept;
    bitbase_build_info.undecided[pass] = undecided;
    bitbase_build_info.passes = pass + 1;
    if (undecided == 0 || undecided == previous) break;
    previous = undecided;
  }
  for (int stm = 0; stm < 2; stm++)
    for (int p = 0; p < 64; p++)
      for (int s = 0; s < 64; s++) {
        u64 word = 0;
        for (int w = 0; w < 64; w++)
          if ((scratch[index_of(stm, p, s, w)] & RESULT) == WON) word |= bit(w);
        kpk_bitbase[stm][p][s] = word;
      }
  free(memory);
  scratch = nullptr;
}
