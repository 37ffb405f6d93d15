// The layout check of a Syzygy file: a walk through the file's start in the order Fathom's
// loader takes it, with every value it relies on checked before the next step uses it.
#include "search/tablebase_layout.hpp"

#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

// Fathom's piece codes: white pawn to king 1 to 6, black 9 to 14.
constexpr int PAWN_CODE = 1, KING_CODE = 6, BLACK_BIT = 8;
constexpr int MAX_PIECES = 7;
// Symbols are 12-bit numbers; the all-ones one marks a leaf.
constexpr unsigned MAX_SYMBOLS = 4096, LEAF = 0xfff;
// A symbol stands for at most 256 values (its length is kept in a byte), a code is at most 32
// bits (the decoder refills 32 at a time), a WDL value is 0 (loss) to 4 (win).
constexpr int MAX_SYMBOL_LENGTH = 255, MAX_CODE_BITS = 32, MAX_WDL = 4;
// The largest block and index steps (as powers of two) the decoder's 32-bit offsets allow.
constexpr int MAX_BLOCK_BITS = 31, MAX_INDEX_BITS = 31;
// The checksum after the data, which is padded to 64 bytes.
constexpr u64 TRAILER = 16;
// The index and block sizes are checked when they end this near the start of the file.
constexpr u64 INDEX_CHECK_LIMIT = u64(256) << 10;

u64 binomial(u64 n, int k) {
  if (k < 0 || u64(k) > n) return 0;
  u64 r = 1;
  for (int i = 0; i < k; i++) r = r * (n - i) / (i + 1);
  return r;
}

// Placements of `others` more pawns of the leading colour behind a leading pawn on file
// `file` (a to d), in the order of Fathom's file encoding: from a pawn on the file's rank r
// (1 to 6), 47 - 12 * file - 2 * (r - 1) squares are left to the others.
u64 pawn_file_factor(int others, int file) {
  u64 s = 0;
  for (int r = 1; r <= 6; r++) s += binomial(47 - 12 * file - 2 * (r - 1), others);
  return s;
}

// Placements of k alike pieces on n squares.
u64 subfactor(int k, int n) { return binomial(u64(n), k); }

// What the table's name says: the pieces of each code, white the side before the 'v'.
struct Material {
  int count[16] = {};
  int num = 0;
  bool pawns = false, symmetric = true, kk_enc = false;
  int lead_pawns = 0, other_pawns = 0;
};

bool read_material(const char* name, Material& m) {
  static const char LETTERS[] = "PNBRQK";
  int colour = -1;
  for (const char* s = name; *s; s++) {
    if (*s == 'v') {
      if (colour != 0) return false;
      colour = BLACK_BIT;
      continue;
    }
    const char* at = strchr(LETTERS, *s);
    if (!at) return false;
    if (colour < 0) colour = 0;
    m.count[int(at - LETTERS) + PAWN_CODE + colour]++;
    m.num++;
  }
  if (colour != BLACK_BIT || m.num > MAX_PIECES) return false;
  int singles = 0;
  for (int code = PAWN_CODE; code <= KING_CODE; code++) {
    m.symmetric &= m.count[code] == m.count[code + BLACK_BIT];
    singles += (m.count[code] == 1) + (m.count[code + BLACK_BIT] == 1);
  }
  const int white = m.count[PAWN_CODE], black = m.count[PAWN_CODE + BLACK_BIT];
  m.pawns = white || black;
  m.kk_enc = !m.pawns && singles == 2;
  // The leading pawns are of the colour with fewer (white of two as many).
  m.lead_pawns = white, m.other_pawns = black;
  if (black && (!white || white > black)) m.lead_pawns = black, m.other_pawns = white;
  return true;
}

class Walk {
 public:
  Walk(const unsigned char* data, size_t available, u64 size)
      : data_(data), available_(available), size_(size) {}

  // False when bytes [at, at + n) are not all there: past the file (damaged) or past what was
  // read (more is needed).
  bool has(u64 at, u64 n) {
    if (at > size_ || n > size_ - at) return fail();
    if (at + n > available_) {
      if (at + n > needed_) needed_ = at + n;
      return false;
    }
    return true;
  }
  unsigned byte(u64 at) { return has(at, 1) ? data_[at] : 0; }
  unsigned u16(u64 at) { return has(at, 2) ? data_[at] | data_[at + 1] << 8 : 0; }
  u32 u32le(u64 at) {
    return has(at, 4)
               ? data_[at] | data_[at + 1] << 8 | data_[at + 2] << 16 | u32(data_[at + 3]) << 24
               : 0;
  }
  bool fail() {
    damaged_ = true;
    return false;
  }
  // No verdict yet and nothing missing: the walk goes on.
  bool going() const { return !damaged_ && !needed_; }
  bool damaged() const { return damaged_; }
  u64 needed() const { return needed_; }
  u64 size() const { return size_; }
  const unsigned char* at(u64 offset) const { return data_ + offset; }

 private:
  const unsigned char* data_;
  size_t available_;
  u64 size_;
  u64 needed_ = 0;
  bool damaged_ = false;
};

// The piece order of one table (`shift` picks the nibble of the side to move) at `at`; returns
// the number of positions it indexes, 0 when the order cannot be a table's.
u64 positions(Walk& w, const Material& m, u64 at, int shift, int file) {
  const bool more_pawns = m.pawns && m.other_pawns;
  if (!w.has(at, 1 + more_pawns + m.num)) return 0;
  int pieces[MAX_PIECES], norm[MAX_PIECES] = {};
  for (int i = 0; i < m.num; i++) pieces[i] = (w.byte(at + i + 1 + more_pawns) >> shift) & 15;

  // Each piece code of the material once, all its pieces in a row: Fathom fills a code's
  // squares at once, so anything else writes past its square list.
  int seen[16] = {};
  for (int i = 0; i < m.num; i++) {
    const int code = pieces[i];
    if (i && code == pieces[i - 1]) continue;
    if (seen[code]++ || !m.count[code]) return w.fail(), 0;
    int run = 1;
    while (i + run < m.num && pieces[i + run] == code) run++;
    if (run != m.count[code]) return w.fail(), 0;
  }
  // The leading group: the two kings, three single pieces, or the leading pawns followed by
  // the other side's pawns.
  int k;
  if (!m.pawns) {
    k = m.kk_enc ? 2 : 3;
    if (k > m.num) return w.fail(), 0;
    for (int i = 0; i < k; i++)
      if (m.count[pieces[i]] != 1 || (m.kk_enc && (pieces[i] & 7) != KING_CODE)) return w.fail(), 0;
  } else {
    k = m.lead_pawns;
    if ((pieces[0] & 7) != PAWN_CODE || m.count[pieces[0]] != m.lead_pawns) return w.fail(), 0;
    if (more_pawns && pieces[k] != (pieces[0] ^ BLACK_BIT)) return w.fail(), 0;
  }
  norm[0] = k;
  if (more_pawns) {
    norm[k] = m.other_pawns;
    k += norm[k];
  }
  for (int i = k; i < m.num; i += norm[i])
    for (int j = i; j < m.num && pieces[j] == pieces[i]; j++) norm[i]++;

  // The groups' factors in the order the table gives, as Fathom multiplies them: the leading
  // group at `order`, the other pawns at `order2`, every slot used once.
  const int order = (w.byte(at) >> shift) & 15;
  const int order2 = more_pawns ? (w.byte(at + 1) >> shift) & 15 : 15;
  if (more_pawns && order == order2) return w.fail(), 0;
  bool placed = false, placed2 = !more_pawns;
  int n = 64 - k;
  u64 f = 1;
  for (int i = 0; k < m.num || i == order || i == order2; i++) {
    if (i == order) {
      placed = true;
      f *= m.pawns ? pawn_file_factor(norm[0] - 1, file) : m.kk_enc ? 462 : 31332;
    } else if (i == order2) {
      placed2 = true;
      f *= subfactor(norm[norm[0]], 48 - norm[0]);
    } else {
      f *= subfactor(norm[k], n);
      n -= norm[k];
      k += norm[k];
    }
  }
  if (!placed || !placed2 || !f) return w.fail(), 0;
  return f;
}

struct Sizes {
  u64 index = 0, blocks = 0, data = 0, real_blocks = 0;
  unsigned flags = 0, largest_value = 0;
  int index_bits = 0;
};

// The symbols at `at` (`count` of them): a symbol is a leaf or a pair of two symbols of the
// table, none of them inside itself (Fathom's recursion over them would never end), each
// standing for at most 256 values; a leaf of a WDL table holds a WDL value. Sets the largest
// leaf value.
bool check_symbols(Walk& w, u64 at, unsigned count, bool dtz, unsigned* largest_value) {
  if (!w.has(at, 3 * u64(count))) return false;
  const unsigned char* pat = w.at(at);
  // 0: not seen, 1: on the path being followed, 2: length known.
  int state[MAX_SYMBOLS] = {}, length[MAX_SYMBOLS];
  unsigned stack[MAX_SYMBOLS];
  *largest_value = 0;
  for (unsigned root = 0; root < count; root++) {
    if (state[root] == 2) continue;
    unsigned depth = 0;
    stack[depth++] = root;
    state[root] = 1;
    while (depth) {
      const unsigned s = stack[depth - 1];
      const unsigned char* p = pat + 3 * s;
      const unsigned right = (p[2] << 4) | (p[1] >> 4), left = ((p[1] & 15) << 8) | p[0];
      if (right == LEAF) {
        const unsigned value = dtz ? left : p[0];
        if (!dtz && value > MAX_WDL) return w.fail();
        if (value > *largest_value) *largest_value = value;
        length[s] = 0;
      } else {
        if (left >= count || right >= count) return w.fail();
        bool ready = true;
        for (unsigned child : {left, right}) {
          if (state[child] == 1) return w.fail();  // a loop
          if (state[child] == 0) {
            state[child] = 1;
            stack[depth++] = child;
            ready = false;
            break;
          }
        }
        if (!ready) continue;
        length[s] = length[left] + length[right] + 1;
        if (length[s] > MAX_SYMBOL_LENGTH) return w.fail();
      }
      state[s] = 2;
      depth--;
    }
  }
  return true;
}

// One table's compression tables at `*at`, for `count` positions; moves `*at` past them.
bool check_pairs(Walk& w, u64* at, u64 count, bool dtz, Sizes& sizes) {
  const u64 p = *at;
  sizes.flags = w.byte(p);
  if (!w.going()) return false;
  if (sizes.flags & 0x80) {  // one value for all positions
    if (!dtz && w.byte(p + 1) > MAX_WDL) return w.fail();
    *at = p + 2;
    return w.going();
  }
  if (!w.has(p, 12)) return false;
  const int block_bits = int(w.byte(p + 1)), index_bits = int(w.byte(p + 2));
  const u64 real_blocks = w.u32le(p + 4), blocks = real_blocks + w.byte(p + 3);
  const int max_len = int(w.byte(p + 8)), min_len = int(w.byte(p + 9));
  if (block_bits > MAX_BLOCK_BITS || index_bits < 1 || index_bits > MAX_INDEX_BITS || min_len < 1 ||
      max_len < min_len || max_len > MAX_CODE_BITS)
    return w.fail();
  const int h = max_len - min_len + 1;
  const unsigned symbols = w.u16(p + 10 + 2 * h);
  if (!w.going()) return false;
  if (symbols >= MAX_SYMBOLS) return w.fail();
  if (!check_symbols(w, p + 12 + 2 * h, symbols, dtz, &sizes.largest_value)) return false;

  // The first symbol of each code length.
  unsigned offset[MAX_CODE_BITS];
  for (int i = 0; i < h; i++) offset[i] = w.u16(p + 10 + 2 * i);

  // The code is complete, as the generator writes it: longer codes stand for lower symbols,
  // the symbols of the lengths follow one another from 0 (those past the last only ever
  // stand inside others), and the codes of each length start where those one bit longer
  // leave off.
  {
    u64 first_code = 0;  // of length min_len + i, as a number of that many bits
    if (offset[h - 1] != 0) return w.fail();
    for (int i = h - 2; i >= 0; i--) {
      if (offset[i] < offset[i + 1]) return w.fail();
      const u64 longer = offset[i] - offset[i + 1];
      if ((first_code + longer) % 2) return w.fail();
      first_code = (first_code + longer) / 2;
    }
    const u64 codes = u64(1) << min_len;
    if (first_code > codes || offset[0] + (codes - first_code) > symbols) return w.fail();
  }

  // The canonical code as Fathom rebuilds it: base[i] is the first code of length
  // min_len + i, left-aligned in 64 bits. Every code the decoder can meet must give a symbol.
  u64 base[MAX_CODE_BITS];
  base[h - 1] = 0;
  for (int i = h - 2; i >= 0; i--) base[i] = (base[i + 1] + offset[i] - offset[i + 1]) / 2;
  for (int i = 0; i < h; i++) base[i] <<= 64 - (min_len + i);
  // A code gets length l when it is below the bases of every shorter length and not below
  // its own: `limit` is the least of the shorter bases.
  bool unlimited = true;
  u64 limit = 0;
  for (int i = 0; i < h; i++) {
    if (unlimited || limit > base[i]) {
      const u64 last = (unlimited ? ~u64(0) : limit - 1) - base[i];
      const u64 span = last >> (64 - (min_len + i));
      if (span >= MAX_SYMBOLS || offset[i] + span >= symbols) return w.fail();
    }
    if (unlimited || base[i] < limit) limit = base[i];
    unlimited = false;
  }

  const u64 indices = (count + (u64(1) << index_bits) - 1) >> index_bits;
  sizes.index = 6 * indices;
  sizes.blocks = 2 * blocks;
  sizes.data = real_blocks << block_bits;
  sizes.real_blocks = real_blocks;
  sizes.index_bits = index_bits;
  *at = p + 12 + 2 * h + 3 * u64(symbols) + (symbols & 1);
  return w.going();
}

// Adds `n` to `*at` unless that passes the end of the file.
bool advance(Walk& w, u64* at, u64 n) {
  if (n > w.size() || *at > w.size() - n) return w.fail();
  *at += n;
  return true;
}

// The index entries of one table: entry j holds the block (32 bits) and the place in it (16
// bits) of position j * 2^bits + 2^(bits - 1), counted in the values of the blocks (each
// holds one more than its size says), which together hold every position. The middles of the last
// entries may lie past the end: they then name the spare blocks that follow the real ones in
// the size table.
bool check_index(Walk& w, u64 index_at, u64 blocks_at, u64 count, const Sizes& sizes) {
  const u64 blocks = sizes.blocks / 2, real_blocks = sizes.real_blocks;
  const int bits = sizes.index_bits;
  if (real_blocks > blocks) return false;
  std::vector<u64> first(blocks + 1);  // the first value of each block
  for (u64 b = 0; b < blocks; b++) first[b + 1] = first[b] + w.u16(blocks_at + 2 * b) + 1;
  if (first[real_blocks] != count) return false;
  const u64 entries = sizes.index / 6;
  for (u64 j = 0; j < entries; j++) {
    const unsigned char* index_entry = w.at(index_at + 6 * j);
    const u64 block = index_entry[0] | index_entry[1] << 8 | index_entry[2] << 16 |
                      u64(index_entry[3]) << 24,
              place = index_entry[4] | index_entry[5] << 8;
    const u64 middle = (j << bits) + (u64(1) << (bits - 1));
    if (block >= blocks || first[block] + place != middle) return false;
  }
  return true;
}

TableLayout verdict(const Walk& w, u64 available, u64* needed) {
  if (w.damaged()) return TableLayout::damaged;
  // Twice as much at least: a few reads cover any start.
  u64 more = 2 * available < w.size() ? 2 * available : w.size();
  *needed = w.needed() > more ? w.needed() : more;
  return TableLayout::need_more;
}

}  // namespace

TableLayout check_table_layout(const char* name, bool dtz, const unsigned char* data,
                               size_t available, u64 size, u64* needed) {
  Material m;
  if (!read_material(name, m)) return TableLayout::damaged;
  Walk w(data, available, size);
  const unsigned header_flags = w.byte(4);
  if (!w.going()) return verdict(w, available, needed);
  // A WDL table of two different sides keeps one table for each side to move.
  const bool split = !dtz && (header_flags & 1);
  if (!dtz && !m.symmetric && !split) return TableLayout::damaged;
  const int tables = m.pawns ? 4 : 1, sides = split ? 2 : 1;

  u64 at = 5, count[4][2];
  for (int t = 0; t < tables; t++) {
    for (int s = 0; s < sides; s++) {
      count[t][s] = positions(w, m, at, 4 * s, t);
      if (!w.going()) return verdict(w, available, needed);
    }
    at += m.num + 1 + (m.pawns && m.other_pawns);
  }
  at += at & 1;

  Sizes sizes[4][2];
  for (int t = 0; t < tables; t++)
    for (int s = 0; s < sides; s++)
      if (!check_pairs(w, &at, count[t][s], dtz, sizes[t][s])) return verdict(w, available, needed);

  // A DTZ table maps its values through up to four small tables, one for each result.
  if (dtz) {
    for (int t = 0; t < tables; t++) {
      const unsigned flags = sizes[t][0].flags;
      if (!(flags & 2)) continue;
      const bool wide = flags & 16;
      if (wide) at += at & 1;
      unsigned longest = 0;
      for (int i = 0; i < 4; i++) {
        const unsigned length = wide ? w.u16(at) : w.byte(at);
        if (!w.going()) return verdict(w, available, needed);
        if (length > longest) longest = length;
        if (!advance(w, &at, wide ? 2 + 2 * u64(length) : 1 + u64(length)))
          return TableLayout::damaged;
      }
      if (!(flags & 0x80) && sizes[t][0].largest_value >= longest) return TableLayout::damaged;
    }
    at += at & 1;
  }

  // The index tables, the block sizes and the blocks (each table's at a 64-byte boundary):
  // together they end where the checksum begins.
  u64 index_at[4][2], blocks_at[4][2];
  for (int t = 0; t < tables; t++)
    for (int s = 0; s < sides; s++) {
      index_at[t][s] = at;
      if (!advance(w, &at, sizes[t][s].index)) return TableLayout::damaged;
    }
  for (int t = 0; t < tables; t++)
    for (int s = 0; s < sides; s++) {
      blocks_at[t][s] = at;
      if (!advance(w, &at, sizes[t][s].blocks)) return TableLayout::damaged;
    }
  const u64 tables_end = at;
  for (int t = 0; t < tables; t++)
    for (int s = 0; s < sides; s++) {
      if (!advance(w, &at, (64 - at % 64) % 64) || !advance(w, &at, sizes[t][s].data))
        return TableLayout::damaged;
    }
  if ((at + 63) / 64 * 64 + TRAILER != size) return TableLayout::damaged;

  // The decoder finds a position's block through the index and walks the block sizes from
  // there without bounds: where those tables are small enough to read at once, every index
  // entry must name the very block and place of the position it stands for.
  if (tables_end > INDEX_CHECK_LIMIT) return TableLayout::sound;
  if (!w.has(0, tables_end)) return verdict(w, available, needed);
  for (int t = 0; t < tables; t++)
    for (int s = 0; s < sides; s++)
      if (!(sizes[t][s].flags & 0x80) &&
          !check_index(w, index_at[t][s], blocks_at[t][s], count[t][s], sizes[t][s]))
        return TableLayout::damaged;
  return TableLayout::sound;
}
