/*
 * Digests a file's data under several candidate chunk sizes in a single pass, so the file is read
 * once. The constructor settles the candidates, add() appends to one digest list per candidate as
 * pieces arrive in file order, and matches() hashes each list against the stored trailer. Until
 * the last piece is in, matches() returns false.
 */
#include "search/tablebase_checksum.hpp"

#include <cstring>

namespace {

size_t chunk_size(int k) { return TABLE_CHECKSUM_SMALLEST_CHUNK << k; }

}  // namespace

TableChecksum::TableChecksum(u64 file_size, CrcStep step)
    : data_size_(file_size - TABLE_CHECKSUM_BYTES), step_(step) {
  // With 3 MiB of data, sizes_ stops at 4: 512 KiB, 1, 2 and 4 MiB; larger chunks would repeat the
  // last digest.
  while (sizes_ < TABLE_CHECKSUM_CHUNK_SIZES) {
    const size_t chunk = chunk_size(sizes_++);
    digests_[sizes_ - 1].reserve(size_t(4 * ((data_size_ + chunk - 1) / chunk)));
    if (chunk >= data_size_) break;
  }
}

bool TableChecksum::add(const unsigned char* piece, size_t length) {
  const u64 file_size = data_size_ + TABLE_CHECKSUM_BYTES;
  const u64 end = seen_ + length;
  const bool whole = length == TABLE_CHECKSUM_CHUNK ? end <= file_size : end == file_size;
  // One misfit piece sets broken_ for good, so later pieces are refused too.
  if (broken_ || !whole) return !(broken_ = true);
  if (seen_ < data_size_) {
    const size_t data = size_t(end < data_size_ ? length : data_size_ - seen_);
    // Chunks never straddle two pieces, so no partial digest is carried between calls.
    for (int k = 0; k < sizes_; k++)
      for (size_t at = 0; at < data; at += chunk_size(k)) {
        const size_t part = data - at < chunk_size(k) ? data - at : chunk_size(k);
        u64 digest[4];
        city_hash_crc256(piece + at, part, step_, digest);
        digests_[k].insert(digests_[k].end(), digest, digest + 4);
      }
  }
  // The data ends at a multiple of 64 bytes, so the checksum after it is never split: it ends
  // the piece with the data's last chunk, or is the last piece alone.
  if (end == file_size)
    memcpy(stored_, piece + length - TABLE_CHECKSUM_BYTES, TABLE_CHECKSUM_BYTES);
  seen_ = end;
  return true;
}

bool TableChecksum::matches() const {
  if (broken_ || seen_ != data_size_ + TABLE_CHECKSUM_BYTES) return false;
  for (int k = 0; k < sizes_; k++) {
    // Without data there are no digests, and nothing matches.
    if (digests_[k].empty()) continue;
    // The digests as the bytes of little-endian words.
    std::vector<unsigned char> bytes(8 * digests_[k].size());
    for (size_t i = 0; i < bytes.size(); i++)
      bytes[i] = (unsigned char)(digests_[k][i / 8] >> (8 * (i % 8)));
    const Hash128 h = city_hash128(bytes.data(), bytes.size());
    unsigned char expected[TABLE_CHECKSUM_BYTES];
    for (int i = 0; i < 8; i++) {
      expected[i] = (unsigned char)(h.low >> (8 * i));
      expected[8 + i] = (unsigned char)(h.high >> (8 * i));
    }
    if (memcmp(expected, stored_, sizeof expected) == 0) return true;
  }
  return false;
}
