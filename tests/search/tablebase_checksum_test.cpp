// The hashes behind a Syzygy file's checksum, against values of the reference implementation,
// and the checksum of whole files: the test tables' own, a damaged copy, and a file of several
// chunks.
#include "search/tablebase_checksum.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/process.hpp"
#include "search/cityhash.hpp"
#include "support/engine_setup.hpp"

namespace fs = std::filesystem;

namespace {

// Bytes that look random, the same as those the reference values were taken from.
std::vector<unsigned char> pattern(size_t length) {
  std::vector<unsigned char> data(length);
  u64 x = 1;
  for (unsigned char& c : data) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    c = (unsigned char)(x >> 56);
  }
  return data;
}

std::vector<CrcStep> crc_steps() {
  init_engine_for_tests();
  if (proc.has_crc32) return {CrcStep::table, CrcStep::instruction};
  return {CrcStep::table};
}

// Every form of both hashes: the short ones and the 128-byte blocks of CityHash128, the
// padded short input, whole 240-byte blocks and the overlapping last step of the CRC form.
TEST(CityHash, MatchesTheReference) {
  const std::vector<unsigned char> data = pattern(4096);
  const struct {
    size_t length;
    u64 low, high;
  } hash128[] = {
      {0, 0x3df09dfc64c09a2bULL, 0x3cb540c392e51e29ULL},
      {5, 0xe44bced9b6472c37ULL, 0x34f35ac03b34a24aULL},
      {8, 0x7f2fcb1b7bf2eb92ULL, 0x3a97253515581ecbULL},
      {15, 0x8a32f390eee0b2d2ULL, 0xc0c6e237c770307aULL},
      {16, 0x287c3dae81358fc0ULL, 0x9b209535a03e4a36ULL},
      {17, 0x387fd673fff9a1c5ULL, 0x8c2096fce3a61a73ULL},
      {32, 0xa7c944e17fcb3722ULL, 0x7862c5f45c8ed296ULL},
      {100, 0x56830ed9f5e63c36ULL, 0x07f3edaf22a872ceULL},
      {127, 0x0d0e9435ad079664ULL, 0xee9e4f1235d43daeULL},
      {128, 0xfcf14d70c62e4a45ULL, 0x9eae3961c310619eULL},
      {129, 0x005cc15696804debULL, 0x1db7550d0c4ec506ULL},
      {255, 0xc3f92f88149b82a9ULL, 0x60874836016c08d3ULL},
      {256, 0x4196391ff4b94408ULL, 0xb39688b66f4061d0ULL},
      {1000, 0x42be8d8178d7c388ULL, 0xa1cc6bf1d223b079ULL},
  };
  for (const auto& c : hash128) {
    const Hash128 h = city_hash128(data.data(), c.length);
    EXPECT_EQ(h.low, c.low) << c.length;
    EXPECT_EQ(h.high, c.high) << c.length;
  }
  const struct {
    size_t length;
    u64 digest[4];
  } crc256[] = {
      {0,
       {0x889f555a0f5b2dc0ULL, 0x7767800902c8a8ceULL, 0xbcd2a808f4cb4a44ULL,
        0xe9024dba8f94f2f3ULL}},
      {1,
       {0x2098e1a79b454db3ULL, 0x5afb95070f02dc15ULL, 0x15a88541e6fbe8beULL,
        0x8ef10f0ff59cd243ULL}},
      {100,
       {0xda368a22fd883e82ULL, 0x170c35431be215e4ULL, 0x45b97904e7d10fd5ULL,
        0x88488513b6285530ULL}},
      {239,
       {0xc800bce3193ff8e8ULL, 0xa3d59bcb9a930c61ULL, 0xe669be55d4014e56ULL,
        0xa7a5f27eee0b1d47ULL}},
      {240,
       {0x8f255a7a3cba4c95ULL, 0x764d98b18193dc3dULL, 0x0ebe66b07cabc97aULL,
        0x9f74b0e68b508ff1ULL}},
      {241,
       {0xb95e48ce1a03f50dULL, 0x920ec78408d5bc7cULL, 0x3f53141d83b1ac63ULL,
        0x16cc3eb5561a9eefULL}},
      {280,
       {0xca150ab3a1d79154ULL, 0x67b99ceace053922ULL, 0x86071096c963696aULL,
        0x9304c5c67cc9eb47ULL}},
      {1000,
       {0x0a7f5a9f83c62583ULL, 0xae1cc54cb4355242ULL, 0xf9a121496c0954afULL,
        0x92f54cd6b5a6ec14ULL}},
      {4096,
       {0xa54b0cd2c11ae307ULL, 0x45423d24ff38ecdcULL, 0x0da8b72f089775e0ULL,
        0x254ba47c050f242cULL}},
  };
  for (CrcStep step : crc_steps())
    for (const auto& c : crc256) {
      u64 digest[4];
      city_hash_crc256(data.data(), c.length, step, digest);
      for (int i = 0; i < 4; i++) EXPECT_EQ(digest[i], c.digest[i]) << c.length << " " << i;
    }
}

// The table and the instruction give the same CRC form at every length around the block and
// step sizes, from an odd address too.
TEST(CityHash, CrcStepsAgree) {
  init_engine_for_tests();
  if (!proc.has_crc32) GTEST_SKIP() << "no crc32 instruction";
  const std::vector<unsigned char> data = pattern(2000);
  for (size_t offset : {0, 3})
    for (size_t length = 0; length + offset <= 1000; length++) {
      u64 table[4], instruction[4];
      city_hash_crc256(data.data() + offset, length, CrcStep::table, table);
      city_hash_crc256(data.data() + offset, length, CrcStep::instruction, instruction);
      ASSERT_EQ(memcmp(table, instruction, sizeof table), 0) << length << " " << offset;
    }
}

std::vector<unsigned char> read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Feeds `file` as the loader reads it: whole chunks, then the rest.
bool checksum_matches(const std::vector<unsigned char>& file, CrcStep step) {
  TableChecksum checksum(file.size(), step);
  for (size_t at = 0; at < file.size(); at += TABLE_CHECKSUM_CHUNK)
    if (!checksum.add(file.data() + at, std::min(TABLE_CHECKSUM_CHUNK, file.size() - at)))
      return false;
  return checksum.matches();
}

// Every test table carries the checksum of its data; one changed byte anywhere before it, or
// in it, and the file no longer matches.
TEST(TableChecksum, TheTestTablesMatchAndADamagedByteDoesNot) {
  int files = 0;
  for (const auto& entry : fs::directory_iterator(VELK_SYZYGY_TABLES)) {
    const std::string extension = entry.path().extension().string();
    if (extension != ".rtbw" && extension != ".rtbz") continue;
    files++;
    std::vector<unsigned char> file = read_all(entry.path());
    for (CrcStep step : crc_steps()) {
      EXPECT_TRUE(checksum_matches(file, step)) << entry.path();
      for (size_t at : {size_t(0), file.size() / 2, file.size() - 17, file.size() - 1}) {
        file[at] ^= 0x10;
        EXPECT_FALSE(checksum_matches(file, step)) << entry.path() << " " << at;
        file[at] ^= 0x10;
      }
    }
  }
  EXPECT_GE(files, 32);
}

// A file of two whole 16 MiB chunks and a short third: one digest for each, in order, or the
// same with smaller chunks; pieces that do not follow the loader's chunks are refused.
TEST(TableChecksum, ALargeFileIsHashedInChunks) {
  std::vector<unsigned char> file = pattern(2 * TABLE_CHECKSUM_CHUNK + 64 + 16);
  const u64 stored[2] = {0x34484b26ab6066e6ULL, 0x7ee704cd114b6085ULL};
  for (int i = 0; i < 16; i++)
    file[file.size() - 16 + i] = (unsigned char)(stored[i / 8] >> (8 * (i % 8)));
  for (CrcStep step : crc_steps()) EXPECT_TRUE(checksum_matches(file, step));

  // The checksum made with 1 MiB chunks matches too; one made with 256 KiB chunks, a size the
  // generator is not taken to use, does not.
  for (size_t chunk : {TABLE_CHECKSUM_SMALLEST_CHUNK * 2, TABLE_CHECKSUM_SMALLEST_CHUNK / 2}) {
    std::vector<unsigned char> words;
    const size_t data = file.size() - TABLE_CHECKSUM_BYTES;
    for (size_t at = 0; at < data; at += chunk) {
      u64 digest[4];
      city_hash_crc256(file.data() + at, std::min(chunk, data - at), CrcStep::table, digest);
      for (int i = 0; i < 32; i++) words.push_back((unsigned char)(digest[i / 8] >> (8 * (i % 8))));
    }
    const Hash128 h = city_hash128(words.data(), words.size());
    for (int i = 0; i < 16; i++)
      file[data + i] = (unsigned char)((i < 8 ? h.low : h.high) >> (8 * (i % 8)));
    EXPECT_EQ(checksum_matches(file, CrcStep::table), chunk > TABLE_CHECKSUM_SMALLEST_CHUNK)
        << chunk;
  }

  TableChecksum halves(file.size(), CrcStep::table);
  EXPECT_FALSE(halves.add(file.data(), TABLE_CHECKSUM_CHUNK / 2));
  EXPECT_FALSE(halves.matches());
  TableChecksum unfinished(file.size(), CrcStep::table);
  EXPECT_TRUE(unfinished.add(file.data(), TABLE_CHECKSUM_CHUNK));
  EXPECT_FALSE(unfinished.matches());
}

}  // namespace
