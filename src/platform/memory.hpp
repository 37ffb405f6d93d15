// How much physical memory this process can still take without pushing other programs out.
#pragma once

#include <cstdint>

namespace platform {

// Bytes of physical memory available for new use, as the system counts them, and no more than
// the memory limit of this process's control group leaves (Linux); 0 when unknown.
uint64_t available_memory();

}  // namespace platform
