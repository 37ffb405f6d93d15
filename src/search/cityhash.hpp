// Google's CityHash, version 1.0 (the one whose CRC form every Syzygy file's checksum is made
// with): the 128-bit hash and the 256-bit form built on the CRC32C step. No system calls, no
// allocation; the digests are the same on every host and with either CRC step.
#pragma once

#include <cstddef>

#include "board/types.hpp"

struct Hash128 {
  u64 low;
  u64 high;
};

// CityHash128 of `length` bytes.
Hash128 city_hash128(const unsigned char* data, size_t length);

// How the CRC form takes its CRC32C steps: through a table, or with the SSE4.2 crc32
// instruction (only where the processor has it: ProcessInfo::has_crc32).
enum class CrcStep { table, instruction };

// CityHashCrc256 of `length` bytes into digest[0..3].
void city_hash_crc256(const unsigned char* data, size_t length, CrcStep step, u64 digest[4]);
