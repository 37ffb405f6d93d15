#pragma once

#include <cstdint>

namespace platform {

// Milliseconds of a monotonic clock; never wraps in practice (64-bit).
uint64_t now_ms();
void sleep_ms(int ms);

}  // namespace platform
