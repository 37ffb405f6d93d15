#include "platform/processor_lock.hpp"

#include <windows.h>

namespace platform {

namespace {

// In the session's namespace, where the engines find each other's shared mappings.
constexpr char MUTEX_NAME[] = "VELK_PROCESSOR_LOCK";

struct ProcessorLock {
  HANDLE mutex;  // held while not null
};
ProcessorLock processor_lock;

}  // namespace

bool lock_processors(int wait_ms) {
  if (processor_lock.mutex) return true;
  HANDLE mutex = CreateMutexA(nullptr, FALSE, MUTEX_NAME);
  if (!mutex) return false;
  // An engine that ended while holding it leaves the mutex abandoned, which hands it on.
  const DWORD got = WaitForSingleObject(mutex, DWORD(wait_ms));
  if (got != WAIT_OBJECT_0 && got != WAIT_ABANDONED) {
    CloseHandle(mutex);
    return false;
  }
  processor_lock.mutex = mutex;
  return true;
}

void unlock_processors() {
  if (!processor_lock.mutex) return;
  ReleaseMutex(processor_lock.mutex);
  CloseHandle(processor_lock.mutex);
  processor_lock.mutex = nullptr;
}

}  // namespace platform
