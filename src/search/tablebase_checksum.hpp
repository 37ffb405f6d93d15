// The checksum a Syzygy file ends with: its last 16 bytes are CityHash128 of the CityHashCrc256
// digests of the data before them, one digest for each chunk of a fixed size, the halves stored
// low first. It covers every byte that Fathom reads, including the compressed data the layout
// check cannot judge.
//
// Which chunk size the generator uses cannot be told from the files at hand: the published
// 3-4-piece files are all smaller than 451 KiB, so they fit in one chunk of any size from there
// on. A file therefore matches when its checksum is the one made with any power-of-two chunk
// from 512 KiB to 16 MiB. A good file of any size is never refused for a wrong guess, and a
// damaged one matches none of them.
#pragma once

#include <cstddef>
#include <vector>

#include "board/types.hpp"
#include "search/cityhash.hpp"

// The pieces the loader hands over: the largest chunk, which every smaller one divides.
constexpr size_t TABLE_CHECKSUM_CHUNK = size_t(1) << 24;
constexpr size_t TABLE_CHECKSUM_SMALLEST_CHUNK = size_t(1) << 19;
constexpr int TABLE_CHECKSUM_CHUNK_SIZES = 6;  // 512 KiB, 1, 2, 4, 8 and 16 MiB
constexpr size_t TABLE_CHECKSUM_BYTES = 16;
static_assert(TABLE_CHECKSUM_SMALLEST_CHUNK << (TABLE_CHECKSUM_CHUNK_SIZES - 1) ==
              TABLE_CHECKSUM_CHUNK);

// Takes a file's bytes from its start, each piece one whole chunk (the last piece holds what
// is left: the last chunk and the checksum, or the checksum alone), and tells whether the
// checksum matches the data. Only for a file whose size is 16 more than a multiple of 64.
class TableChecksum {
 public:
  TableChecksum(u64 file_size, CrcStep step);
  // False when the piece is not the one expected next (then nothing matches).
  bool add(const unsigned char* piece, size_t length);
  bool matches() const;

 private:
  u64 data_size_;
  u64 seen_ = 0;
  CrcStep step_;
  bool broken_ = false;
  // The chunk sizes that give different digests for this file: those below its data's size,
  // and the first one that holds it whole.
  int sizes_ = 0;
  std::vector<u64> digests_[TABLE_CHECKSUM_CHUNK_SIZES];  // four words for each chunk
  unsigned char stored_[TABLE_CHECKSUM_BYTES] = {};
};
