#include "platform/memory.hpp"

#include <windows.h>

namespace platform {

// The available figure counts the standby list, the cache the system gives up on demand.
uint64_t available_memory() {
  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;
  return GlobalMemoryStatusEx(&status) ? uint64_t(status.ullAvailPhys) : MEMORY_UNKNOWN;
}

}  // namespace platform
