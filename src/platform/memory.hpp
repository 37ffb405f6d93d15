// How much physical memory this process can still take without pushing other programs out.
#pragma once

#include <cstdint>

namespace platform {

// What available_memory() gives when it cannot tell: no bound is known.
constexpr uint64_t MEMORY_UNKNOWN = ~uint64_t(0);

// Bytes of physical memory available for new use, as the system counts them, and no more than
// the memory limit of this process's control group leaves (Linux); 0 when there is no room
// left, MEMORY_UNKNOWN when neither says.
uint64_t available_memory();

}  // namespace platform
