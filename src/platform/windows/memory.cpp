/*
 * Reports the free physical memory in bytes, or 0 when the query fails.
 */
#include "platform/memory.hpp"

#include <windows.h>

namespace platform {

uint64_t available_memory() {
  MEMORYSTATUSEX status;
  // The query fails unless the size is set first.
  status.dwLength = sizeof status;
  return GlobalMemoryStatusEx(&status) ? uint64_t(status.ullAvailPhys) : 0;
}

}  // namespace platform
