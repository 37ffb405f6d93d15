#include "platform/shm.hpp"

#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "platform/windows/process_list.hpp"

namespace platform {

namespace {

// A name lives as long as a handle to its mapping is open, so every mapping keeps its handle
// until it is unmapped.
struct Region {
  void* address;
  HANDLE mapping;
};
struct RegionTable {
  Region regions[32];
};
RegionTable table;

bool remember(void* address, HANDLE mapping) {
  for (Region& r : table.regions)
    if (!r.address) {
      r = {address, mapping};
      return true;
    }
  return false;
}

HANDLE create_mapping(const char* name, uint64_t bytes, DWORD protection) {
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, protection, DWORD(bytes >> 32),
                                      DWORD(bytes), name);
  if (mapping && GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mapping);
    return nullptr;
  }
  return mapping;
}

// Maps the whole of a new mapping and keeps its handle; nullptr (and no mapping left) on failure.
void* map_new(HANDLE mapping, size_t bytes, DWORD access) {
  if (!mapping) return nullptr;
  void* address = MapViewOfFile(mapping, access, 0, 0, bytes);
  if (address && remember(address, mapping)) return address;
  if (address) UnmapViewOfFile(address);
  CloseHandle(mapping);
  return nullptr;
}

// The privilege to lock pages in memory, which large pages need; false when the account lacks it.
bool enable_lock_memory_privilege() {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
    return false;
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  bool granted = false;
  if (LookupPrivilegeValueA(nullptr, "SeLockMemoryPrivilege", &privileges.Privileges[0].Luid) &&
      AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr))
    granted = GetLastError() == ERROR_SUCCESS;  // not ERROR_NOT_ALL_ASSIGNED
  CloseHandle(token);
  return granted;
}

// Looked up by name: systems without large pages do not have it.
size_t large_page_minimum() {
  using Query = SIZE_T(WINAPI*)();
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (!kernel) return 0;
  auto query = reinterpret_cast<Query>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "GetLargePageMinimum")));
  return query ? size_t(query()) : 0;
}

}  // namespace

// Mappings of the paging file start zeroed; their pages are committed when first touched, and
// CreateFileMapping already refuses a size the paging file cannot back.
void* shm_create(const char* name, size_t size) {
  return map_new(create_mapping(name, size, PAGE_READWRITE), size, FILE_MAP_ALL_ACCESS);
}

// The paging file backs the whole mapping from its creation: there is nothing to reserve later.
void* shm_create_sparse(const char* name, size_t size) { return shm_create(name, size); }
bool shm_reserve(const char*, size_t, size_t) { return true; }

void* shm_open_existing(const char* name, size_t size) {
  HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
  if (!mapping) return nullptr;
  // A view larger than the mapping is refused, which is the size check.
  return map_new(mapping, size, FILE_MAP_ALL_ACCESS);
}

void shm_unmap(void* address, size_t) {
  if (!address) return;
  UnmapViewOfFile(address);
  for (Region& r : table.regions)
    if (r.address == address) {
      CloseHandle(r.mapping);
      r = {nullptr, nullptr};
    }
}

// The name goes with the last handle: nothing to remove.
void shm_remove(const char*) {}

// Windows grants large pages only when the mapping is made (shm_create_large).
bool shm_request_huge_pages(void*, size_t) { return false; }

void* shm_create_large(const char* name, size_t size, bool* huge) {
  *huge = false;
  const size_t page = large_page_minimum();
  if (page > 0 && enable_lock_memory_privilege()) {
    const size_t rounded = (size + page - 1) / page * page;
    HANDLE mapping = create_mapping(name, rounded, PAGE_READWRITE | SEC_COMMIT | SEC_LARGE_PAGES);
    if (mapping) {
      // Systems before Windows 10 1703 do not know the view flag and map such a view anyway.
      void* address =
          MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS | FILE_MAP_LARGE_PAGES, 0, 0, rounded);
      if (!address) address = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, rounded);
      if (address && remember(address, mapping)) {
        *huge = true;
        return address;
      }
      if (address) UnmapViewOfFile(address);
      CloseHandle(mapping);
    }
  }
  return shm_create(name, size);
}

// Mappings end with the processes that hold them: nothing is left behind to clean up.
void shm_remove_stale(int) {}

// Paging-file mappings are committed against the commit limit, which is what is left of it.
size_t shm_free_bytes() {
  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return SIZE_MAX;
  return status.ullAvailPageFile > SIZE_MAX ? SIZE_MAX : size_t(status.ullAvailPageFile);
}

// Named mappings cannot be listed: ask of every running process whether "<prefix>_<pid>" exists.
int shm_region_owners(const char* prefix, int own_pid, int* pids, int capacity) {
  static RunningProcess running[4096];
  const int count = running_processes(running, 4096);
  int n = 0;
  for (int i = 0; i < count && n < capacity; i++) {
    const int pid = running[i].pid;
    if (pid <= 0 || pid == own_pid) continue;
    char name[64];
    snprintf(name, sizeof name, "%s_%d", prefix, pid);
    if (HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, name)) {
      CloseHandle(mapping);
      pids[n++] = pid;
    }
  }
  return n;
}

}  // namespace platform
