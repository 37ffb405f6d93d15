// The checksum a Syzygy file ends with: its last 16 bytes are CityHash128 of the CityHashCrc256
// digests of the data before them, one digest for each 16 MiB chunk, the halves stored low
// first. It covers every byte that Fathom reads, including the compressed data the layout
// check cannot judge.
#pragma once

#include <cstddef>
#include <vector>

#include "board/types.hpp"
#include "search/cityhash.hpp"

constexpr size_t TABLE_CHECKSUM_CHUNK = size_t(1) << 24;
constexpr size_t TABLE_CHECKSUM_BYTES = 16;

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
  std::vector<u64> digests_;  // four words for each chunk
  unsigned char stored_[TABLE_CHECKSUM_BYTES] = {};
};
