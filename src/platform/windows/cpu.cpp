#include "platform/cpu.hpp"

#include <windows.h>

namespace platform {

bool cores_share_threads() {
  // Looked up by name: older systems do not have it.
  using Query = BOOL(WINAPI*)(PSYSTEM_LOGICAL_PROCESSOR_INFORMATION, PDWORD);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (!kernel) return false;
  auto query = reinterpret_cast<Query>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "GetLogicalProcessorInformation")));
  if (!query) return false;
  // One record per core, cache and package: room for large machines, kept off the stack.
  static SYSTEM_LOGICAL_PROCESSOR_INFORMATION info[4096];
  DWORD bytes = sizeof info;
  if (!query(info, &bytes)) return false;
  const DWORD count = bytes / sizeof info[0];
  for (DWORD i = 0; i < count; i++)
    if (info[i].Relationship == RelationProcessorCore && info[i].ProcessorCore.Flags == 1)
      return true;
  return false;
}

int allowed_cpus(int* list, int capacity) {
  DWORD_PTR process_mask = 0, system_mask = 0;
  int n = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask))
    for (int cpu = 0; cpu < int(8 * sizeof process_mask) && n < capacity; cpu++)
      if (process_mask >> cpu & 1) list[n++] = cpu;
  if (n == 0) {
    // No mask to be had: every processor the system reports.
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const int total = int(system.dwNumberOfProcessors);
    for (int cpu = 0; cpu < total && cpu < int(8 * sizeof process_mask) && n < capacity; cpu++)
      list[n++] = cpu;
  }
  if (n == 0 && capacity > 0) list[n++] = 0;
  return n > 0 ? n : 1;
}

int pinned_cpu(int pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
  if (!process) return -1;
  DWORD_PTR process_mask = 0, system_mask = 0;
  const BOOL known = GetProcessAffinityMask(process, &process_mask, &system_mask);
  CloseHandle(process);
  if (!known || process_mask == 0 || (process_mask & (process_mask - 1)) != 0) return -1;
  int cpu = 0;
  while (!(process_mask >> cpu & 1)) cpu++;
  return cpu;
}

}  // namespace platform
