// The memory query read from the files of a /proc and /sys tree kept anywhere, so that the
// reading of their figures can be tried on made-up ones.
#pragma once

#include <cstdint>

namespace platform {

// available_memory() with `root` put before every path it reads ("" for this system's own).
uint64_t available_memory_under(const char* root);

}  // namespace platform
