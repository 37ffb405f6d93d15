#include "platform/clock.hpp"

#include <windows.h>

namespace platform {

// GetTickCount wraps after 49.7 days; its 64-bit form does not.
uint64_t now_ms() { return uint64_t(GetTickCount64()); }

void sleep_ms(int ms) { Sleep(DWORD(ms < 0 ? 0 : ms)); }

}  // namespace platform
