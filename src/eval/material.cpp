#include "eval/material.hpp"

#include "board/position.hpp"
#include "board/tables.hpp"

const u32* material_table = nullptr;

namespace {

struct Side {
  int P, N, L, D, R, Q;
  int bishops() const { return L + D; }
  int minors() const { return N + L + D; }
  int majors() const { return R + Q; }
  int pair() const { return bishops() == 2; }
  int weight() const { return 3 * minors() + 5 * R + 10 * Q; }
  bool bare() const { return minors() + majors() + P == 0; }
};

// The material index writes the piece counts as digits, lowest first and white before black
// (the weights of MaterialIndexWeight): queens, rooks, light and dark bishops, knights, pawns.
struct CountDigit {
  int Side::*count;
  int radix;
};
constexpr CountDigit COUNT_DIGITS[6] = {{&Side::Q, 3}, {&Side::R, 3}, {&Side::L, 2},
                                        {&Side::D, 2}, {&Side::N, 3}, {&Side::P, 9}};

// The material index of the two sides' counts: each kind's digit pair, white's digit before
// black's (side_index below gives one side's counts alone).
int material_index(const Side& w, const Side& b) {
  int index = 0;
  for (int d = 5; d >= 0; d--) {
    const CountDigit& digit = COUNT_DIGITS[d];
    index = (index * digit.radix + b.*digit.count) * digit.radix + w.*digit.count;
  }
  return index;
}

// Adds factor * (s32, s24, s8, s0) to the four phase anchors.
inline void add(int* s, int factor, int a, int b, int c, int d) {
  s[0] += factor * a;
  s[1] += factor * b;
  s[2] += factor * c;
  s[3] += factor * d;
}

// Multiplier for the side that would be ahead: drawish material lowers it.
int multiplier(const Side& us, const Side& them) {
  int m = 15;
  if (us.P <= 1 && us.R == 1 && us.minors() + us.Q == 0 && them.R == 1) m = 11;
  if (us.P == 0 && us.weight() - them.weight() <= 3 &&
      !(us.bishops() >= 2 && them.bishops() == 0 && them.N <= 1 && them.majors() == 0))
    m = m < 1 ? m : 1;
  if (us.majors() == 0 && us.P == 0 && us.N == 2 && us.bishops() == 0 &&
      them.majors() + them.minors() == 0 && them.P > 0)
    m = m < 3 ? m : 3;
  return m;
}

// Rules 1-3 of the scale for one side (`us` is the side whose advantage is damped).
int side_scale_base(const Side& us, const Side& them) {
  int scale = 15;
  if (us.P <= 1) scale = us.P == 0 ? 10 : 13;
  if (us.majors() == 0) {
    if (us.minors() == 1 && us.bishops() == 1 && them.minors() == 1 && them.bishops() == 1 &&
        us.L != them.L) {
      lower(scale, 7);
      if (us.P - them.P <= 1) lower(scale, 5);
    }
    if (us.P == 0) {
      if (us.minors() <= 1)
        scale = 0;
      else if (us.minors() == 2 && us.N == 2 && (them.majors() + them.minors() > 0 || them.P == 0))
        scale = 0;
    }
  }
  return scale;
}

// Rules 7 and 8: material that wins regardless of pawns keeps the full scale.
void winning_material(int& scale, const Side& us, const Side& them) {
  if (them.bare() && (us.majors() > 0 || (us.N > 0 && us.bishops() > 0) || (us.L > 0 && us.D > 0)))
    scale = 15;
  if (them.weight() <= 5 && them.P == 0 && us.Q == 1) scale = 15;
}

// The part of the balance that one side's counts give on their own, at the four anchors.
struct SideTerms {
  int s[4];
};

SideTerms side_terms(const Side& x) {
  SideTerms t{};
  add(t.s, x.P, 80, 90, 110, 125);
  add(t.s, x.N, 265, 280, 320, 355);
  add(t.s, x.bishops(), 280, 295, 325, 360);
  add(t.s, x.R, 405, 450, 550, 610);
  add(t.s, x.Q, 800, 875, 1025, 1150);
  add(t.s, x.pair(), 35, 40, 50, 55);
  add(t.s, (x.P - 5) * x.N, 0, 2, 4, 5);
  add(t.s, -(x.P - 5) * x.R, 5, 4, 2, 0);
  add(t.s, -(x.P - 5) * x.pair(), 0, 1, 2, 3);
  add(t.s, -(2 * (x.R == 2) + (x.majors() >= 2)), 8, 10, 14, 16);
  return t;
}

// The entry with the two sides' counts exchanged: every rule treats the sides alike, so the
// balance changes sign and the scales and flags trade places.
MaterialEntry exchange_sides(MaterialEntry entry) {
  u32 score = u32(-material_score(entry)) & 0xFFFF;
  u32 flags = ((entry >> 30) & 1) << 31 | ((entry >> 31) & 1) << 30;
  return (entry & 0x3F000000u) | flags | u32(white_scale(entry)) << 20 |
         u32(black_scale(entry)) << 16 | score;
}

// One side's counts in the digits of the material index.
int side_index(const Side& x) {
  int index = 0;
  for (int d = 5; d >= 0; d--) index = index * COUNT_DIGITS[d].radix + x.*COUNT_DIGITS[d].count;
  return index;
}

MaterialEntry entry_from_counts(const Side& w, const Side& b, const SideTerms& tw,
                                const SideTerms& tb) {
  int phase = w.minors() + b.minors() + 3 * (w.R + b.R) + 6 * (w.Q + b.Q);
  if (phase > 32) phase = 32;

  int s[4];  // balance at phase 32, 24, 8, 0
  for (int i = 0; i < 4; i++) s[i] = tw.s[i] - tb.s[i];
  add(s, (w.bishops() == 2 && b.minors() == 0) - (b.bishops() == 2 && w.minors() == 0), 5, 5, 5, 5);

  int v;
  if (phase < 8)
    v = (s[2] * phase + s[3] * (8 - phase)) / 8;
  else if (phase < 24)
    v = (s[1] * (phase - 8) + s[2] * (24 - phase)) / 16;
  else
    v = (s[0] * (phase - 24) + s[1] * (32 - phase)) / 8;

  // A side with only pawns cannot stop a pawn majority from queening as material alone suggests.
  if (w.minors() + w.majors() == 0 && b.P > w.P) v += 125 * (w.P - b.P);
  if (b.minors() + b.majors() == 0 && w.P > b.P) v += 125 * (w.P - b.P);

  v = v * (v > 0 ? multiplier(w, b) : multiplier(b, w)) / 15;

  int ws = side_scale_base(w, b), bs = side_scale_base(b, w);
  if (w.R == 1 && b.R == 1 && w.minors() + b.minors() + w.Q + b.Q == 0)
    lower(ws, 11), lower(bs, 11);
  if (w.Q == 1 && b.Q == 1 && w.minors() + b.minors() + w.R + b.R == 0)
    lower(ws, 13), lower(bs, 13);
  if (w.Q + b.Q == 0 && w.R == 1 && b.R == 1 && w.minors() == 1 && b.minors() == 1 &&
      ((w.L == 1 && b.D == 1) || (w.D == 1 && b.L == 1)))
    lower(ws, 12), lower(bs, 12);
  winning_material(ws, w, b);
  winning_material(bs, b, w);

  u32 entry = (u32(phase) << 24) | (u32(bs) << 20) | (u32(ws) << 16) | (u32(v) & 0xFFFF);
  if (w.majors() == 0 && w.N == 0 && w.bishops() <= 1) entry |= 1u << 30;
  if (b.majors() == 0 && b.N == 0 && b.bishops() <= 1) entry |= 1u << 31;
  return entry;
}

MaterialEntry entry_from_counts(const Side& w, const Side& b) {
  return entry_from_counts(w, b, side_terms(w), side_terms(b));
}

}  // namespace

MaterialEntry compute_material_entry(int index) {
  Side w, b;
  for (const CountDigit& digit : COUNT_DIGITS) {
    w.*digit.count = index % digit.radix, index /= digit.radix;
    b.*digit.count = index % digit.radix, index /= digit.radix;
  }
  return entry_from_counts(w, b);
}

void init_material_table(u32* table, bool fill) {
  if (fill) {
    // Walk the indices in order with the counts as an odometer: no division per entry.
    // One side's terms per count set, walked the same way.
    static SideTerms terms[9 * 3 * 2 * 2 * 3 * 3];
    Side x{};
    for (int i = 0; i < 9 * 3 * 2 * 2 * 3 * 3; i++) {
      terms[i] = side_terms(x);
      for (const CountDigit& digit : COUNT_DIGITS) {
        if (++(x.*digit.count) < digit.radix) break;
        x.*digit.count = 0;
      }
    }
    Side w{}, b{};
    for (int i = 0; i < MATERIAL_ENTRIES; i++) {
      if (table[i] == MATERIAL_UNSET) {
        table[i] = entry_from_counts(w, b, terms[side_index(w)], terms[side_index(b)]);
        const int mirror = material_index(b, w);
        if (table[mirror] == MATERIAL_UNSET) table[mirror] = exchange_sides(table[i]);
      }
      // The next index: white's digit, then black's, carrying on.
      for (int d = 0; d < 12; d++) {
        Side& side = d & 1 ? b : w;
        int& count = side.*COUNT_DIGITS[d / 2].count;
        if (++count < COUNT_DIGITS[d / 2].radix) break;
        count = 0;
      }
    }
  }
  material_table = table;
  pos.material_table = table;
}

int out_of_range_value(const Board& b, i32 positional_sum) {
  auto minors = [&](Color c) {
    return popcount(b.bb[KNIGHT + c] | b.bb[LBISHOP + c] | b.bb[DBISHOP + c]);
  };
  int mw = minors(White), mb = minors(Black);
  int rw = popcount(b.bb[W_ROOK]), rb = popcount(b.bb[B_ROOK]);
  int qw = popcount(b.bb[W_QUEEN]), qb = popcount(b.bb[B_QUEEN]);
  int pw = popcount(b.bb[W_PAWN]), pb = popcount(b.bb[B_PAWN]);
  int phase = mw + mb + 2 * (rw + rb) + 4 * (qw + qb);
  if (phase > 24) phase = 24;
  i32 s = positional_sum + S(265, 355) * (mw - mb) + S(80, 125) * (pw - pb) +
          S(405, 610) * (rw - rb) + S(800, 1150) * (qw - qb);
  return (mg_of(s) * phase + eg_of(s) * (24 - phase)) / 24;
}
