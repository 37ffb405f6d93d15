// CityHash 1.0, written out from its published description. Both forms read 64-bit words
// little-endian whatever the host; the CRC form's CRC32C step (Castagnoli polynomial, no
// inversion before or after, as the crc32 instruction takes it) comes from a table or from the
// instruction, with the same result.
#include "search/cityhash.hpp"

#include <array>
#include <bit>
#include <cstring>
#include <utility>

namespace {

constexpr u64 K0 = 0xc3a5c85c97cb3127ULL;
constexpr u64 K1 = 0xb492b66fbe98f273ULL;
constexpr u64 K2 = 0x9ae16a3b2f90404fULL;
constexpr u64 K3 = 0xc949d7c7509e6557ULL;
constexpr u64 K_MUL = 0x9ddfea08eb382d69ULL;

u64 fetch64(const unsigned char* p) {
  u64 v;
  memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

u32 fetch32(const unsigned char* p) {
  u32 v;
  memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

u64 rotate(u64 v, int shift) { return shift == 0 ? v : v >> shift | v << (64 - shift); }
u64 shift_mix(u64 v) { return v ^ (v >> 47); }

u64 hash_len16(u64 u, u64 v) {
  u64 a = (u ^ v) * K_MUL;
  a ^= a >> 47;
  u64 b = (v ^ a) * K_MUL;
  b ^= b >> 47;
  return b * K_MUL;
}

u64 hash_len0to16(const unsigned char* s, size_t len) {
  if (len > 8) {
    const u64 a = fetch64(s), b = fetch64(s + len - 8);
    return hash_len16(a, rotate(b + len, int(len))) ^ b;
  }
  if (len >= 4) return hash_len16(len + (u64(fetch32(s)) << 3), fetch32(s + len - 4));
  if (len > 0) {
    const u32 y = u32(s[0]) + (u32(s[len >> 1]) << 8);
    const u32 z = u32(len) + (u32(s[len - 1]) << 2);
    return shift_mix(y * K2 ^ z * K3) * K2;
  }
  return K2;
}

struct Pair {
  u64 first, second;
};

Pair weak_hash_len32(const unsigned char* s, u64 a, u64 b) {
  const u64 w = fetch64(s), x = fetch64(s + 8), y = fetch64(s + 16), z = fetch64(s + 24);
  a += w;
  b = rotate(b + a + z, 21);
  const u64 c = a;
  a += x;
  a += y;
  b += rotate(a, 44);
  return {a + z, b + c};
}

// Fewer than 128 bytes.
Hash128 city_murmur(const unsigned char* s, size_t len, Hash128 seed) {
  u64 a = seed.low, b = seed.high, c, d;
  if (len <= 16) {
    a = shift_mix(a * K1) * K1;
    c = b * K1 + hash_len0to16(s, len);
    d = shift_mix(a + (len >= 8 ? fetch64(s) : c));
  } else {
    c = hash_len16(fetch64(s + len - 8) + K1, a);
    d = hash_len16(b + len, c + fetch64(s + len - 16));
    a += d;
    for (long left = long(len) - 16; left > 0; left -= 16, s += 16) {
      a ^= shift_mix(fetch64(s) * K1) * K1;
      a *= K1;
      b ^= a;
      c ^= shift_mix(fetch64(s + 8) * K1) * K1;
      c *= K1;
      d ^= c;
    }
  }
  a = hash_len16(a, c);
  b = hash_len16(d, b);
  return {a ^ b, hash_len16(b, a)};
}

Hash128 city_hash128_with_seed(const unsigned char* s, size_t len, Hash128 seed) {
  if (len < 128) return city_murmur(s, len, seed);
  Pair v, w;
  u64 x = seed.low, y = seed.high, z = len * K1;
  v.first = rotate(y ^ K1, 49) * K1 + fetch64(s);
  v.second = rotate(v.first, 42) * K1 + fetch64(s + 8);
  w.first = rotate(y + z, 35) * K1 + x;
  w.second = rotate(x + fetch64(s + 88), 53) * K1;
  do {
    for (int half = 0; half < 2; half++, s += 64) {
      x = rotate(x + y + v.first + fetch64(s + 8), 37) * K1;
      y = rotate(y + v.second + fetch64(s + 48), 42) * K1;
      x ^= w.second;
      y += v.first + fetch64(s + 40);
      z = rotate(z + w.first, 33) * K1;
      v = weak_hash_len32(s, v.second * K1, x + w.first);
      w = weak_hash_len32(s + 32, z + w.second, y + fetch64(s + 16));
      std::swap(z, x);
    }
    len -= 128;
  } while (len >= 128);
  x += rotate(v.first + z, 49) * K0;
  z += rotate(w.first, 37) * K0;
  // The last 1..127 bytes, in 32-byte steps back from the end (reaching into the bytes
  // already hashed where they do not fill a step).
  for (size_t done = 0; done < len;) {
    done += 32;
    y = rotate(x + y, 42) * K0 + v.second;
    w.first += fetch64(s + len - done + 16);
    x = x * K0 + w.first;
    z += w.second + fetch64(s + len - done);
    w.second += v.first;
    v = weak_hash_len32(s + len - done, v.first + z, v.second);
  }
  x = hash_len16(x, v.first);
  y = hash_len16(y + z, w.first);
  return {hash_len16(x + v.second, w.second) + y, hash_len16(x + w.second, y + v.second)};
}

// The CRC32C of a 64-bit word, eight bytes at a time: CRC_TABLES[k][b] is the remainder of
// byte b followed by k zero bytes.
constexpr u32 CRC32C_POLYNOMIAL = 0x82f63b78;  // reflected
constexpr auto CRC_TABLES = [] {
  std::array<std::array<u32, 256>, 8> t{};
  for (u32 b = 0; b < 256; b++) {
    u32 r = b;
    for (int i = 0; i < 8; i++) r = r >> 1 ^ (r & 1 ? CRC32C_POLYNOMIAL : 0);
    t[0][b] = r;
  }
  for (int k = 1; k < 8; k++)
    for (u32 b = 0; b < 256; b++) t[k][b] = t[k - 1][b] >> 8 ^ t[0][t[k - 1][b] & 0xff];
  return t;
}();

struct TableCrc {
  static u64 step(u64 crc, u64 word) {
    const u64 x = u32(crc) ^ word;
    return CRC_TABLES[7][x & 0xff] ^ CRC_TABLES[6][x >> 8 & 0xff] ^ CRC_TABLES[5][x >> 16 & 0xff] ^
           CRC_TABLES[4][x >> 24 & 0xff] ^ CRC_TABLES[3][x >> 32 & 0xff] ^
           CRC_TABLES[2][x >> 40 & 0xff] ^ CRC_TABLES[1][x >> 48 & 0xff] ^ CRC_TABLES[0][x >> 56];
  }
};

// The instruction through the assembler, which knows it whatever the compiler targets: the
// caller has checked that the processor does.
struct InstructionCrc {
  static u64 step(u64 crc, u64 word) {
#if defined(__x86_64__)
    __asm__("crc32q %1, %0" : "+r"(crc) : "rm"(word));
    return crc;
#elif defined(__i386__)
    u32 c = u32(crc);
    __asm__("crc32l %1, %0" : "+r"(c) : "rm"(u32(word)));
    __asm__("crc32l %1, %0" : "+r"(c) : "rm"(u32(word >> 32)));
    return c;
#else
    return TableCrc::step(crc, word);
#endif
  }
};

// At least 240 bytes.
template <class Crc>
void crc256_long(const unsigned char* s, size_t len, u32 seed, u64* result) {
  u64 a = fetch64(s + 56) + K0;
  u64 b = fetch64(s + 96) + K0;
  u64 c = result[0] = hash_len16(b, len);
  u64 d = result[1] = fetch64(s + 120) * K0 + len;
  u64 e = fetch64(s + 184) + seed;
  u64 f = seed, g = 0, h = 0, i = 0, j = 0;
  u64 t = c + d;
  // One 40-byte step: five words mixed into the five lanes, each lane's CRC taken.
  auto step = [&](u64 multiplier, int z) {
    const u64 old_a = a;
    a = rotate(b, 41 ^ z) * multiplier + fetch64(s);
    b = rotate(c, 27 ^ z) * multiplier + fetch64(s + 8);
    c = rotate(d, 41 ^ z) * multiplier + fetch64(s + 16);
    d = rotate(e, 33 ^ z) * multiplier + fetch64(s + 24);
    e = rotate(t, 25 ^ z) * multiplier + fetch64(s + 32);
    t = old_a;
    f = Crc::step(f, a);
    g = Crc::step(g, b);
    h = Crc::step(h, c);
    i = Crc::step(i, d);
    j = Crc::step(j, e);
    s += 40;
  };
  size_t blocks = len / 240;
  len -= blocks * 240;
  do {
    for (int k = 0; k < 3; k++) {
      step(1, 1);
      step(K0, 0);
    }
  } while (--blocks > 0);
  for (; len >= 40; len -= 40) step(K0, 0);
  if (len > 0) {
    // The last step ends at the input's end, overlapping the one before.
    s = s + len - 40;
    step(K0, 0);
  }
  j += i << 32;
  a = hash_len16(a, j);
  h += g << 32;
  b += h;
  c = hash_len16(c, f) + i;
  d = hash_len16(d, e + result[0]);
  j += e;
  i += hash_len16(h, t);
  e = hash_len16(a, d) + j;
  f = hash_len16(b, c) + a;
  g = hash_len16(j, i) + c;
  result[0] = e + f + g + h;
  a = shift_mix((a + g) * K0) * K0 + b;
  result[1] += a + result[0];
  a = shift_mix(a * K0) * K0 + c;
  result[2] = a + result[1];
  a = shift_mix((a + e) * K0) * K0;
  result[3] = a + result[2];
}

template <class Crc>
void crc256(const unsigned char* s, size_t len, u64* result) {
  if (len >= 240) return crc256_long<Crc>(s, len, 0, result);
  // Shorter input: zero-padded to 240 bytes, its length in the seed.
  unsigned char buf[240];
  memcpy(buf, s, len);
  memset(buf + len, 0, 240 - len);
  crc256_long<Crc>(buf, 240, ~u32(len), result);
}

}  // namespace

Hash128 city_hash128(const unsigned char* s, size_t len) {
  if (len >= 16) return city_hash128_with_seed(s + 16, len - 16, {fetch64(s) ^ K3, fetch64(s + 8)});
  if (len >= 8)
    return city_hash128_with_seed(nullptr, 0, {fetch64(s) ^ (len * K0), fetch64(s + len - 8) ^ K1});
  return city_hash128_with_seed(s, len, {K0, K1});
}

void city_hash_crc256(const unsigned char* data, size_t length, CrcStep step, u64 digest[4]) {
  if (step == CrcStep::instruction)
    crc256<InstructionCrc>(data, length, digest);
  else
    crc256<TableCrc>(data, length, digest);
}
