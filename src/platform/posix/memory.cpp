#include "platform/memory.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

constexpr uint64_t NO_LIMIT = ~uint64_t(0);

// The first number in the file, or NO_LIMIT when there is none ("max", or no such file).
uint64_t read_number(const char* path) {
  FILE* f = fopen(path, "r");
  if (!f) return NO_LIMIT;
  unsigned long long value;
  const bool read = fscanf(f, "%llu", &value) == 1;
  fclose(f);
  return read ? uint64_t(value) : NO_LIMIT;
}

// What the limit in folder `group` leaves beside what its processes use, from the files named
// `limit` and `usage` there.
uint64_t room_in(const char* group, const char* limit, const char* usage) {
  char path[1400];
  snprintf(path, sizeof path, "%s/%s", group, limit);
  const uint64_t most = read_number(path);
  if (most == NO_LIMIT) return NO_LIMIT;
  snprintf(path, sizeof path, "%s/%s", group, usage);
  const uint64_t used = read_number(path);
  if (used == NO_LIMIT) return most;
  return used < most ? most - used : 0;
}

// The room under the memory limits of this process's control group: with cgroup v2 the group
// and each of its ancestors may set one, with v1 the group's own. A container sees its own group
// as the root, or (v1 without a cgroup namespace) has it mounted there.
uint64_t cgroup_room() {
  FILE* f = fopen("/proc/self/cgroup", "r");
  if (!f) return NO_LIMIT;
  constexpr char V2_ROOT[] = "/sys/fs/cgroup", V1_ROOT[] = "/sys/fs/cgroup/memory";
  uint64_t room = NO_LIMIT;
  char line[1024];
  while (fgets(line, sizeof line, f)) {
    line[strcspn(line, "\n")] = 0;
    char group[1200];
    if (strncmp(line, "0::", 3) == 0) {
      snprintf(group, sizeof group, "%s%s", V2_ROOT, line + 3);
      for (;;) {
        room = std::min(room, room_in(group, "memory.max", "memory.current"));
        char* slash = strrchr(group, '/');
        if (!slash || slash <= group + strlen(V2_ROOT)) break;
        *slash = 0;
      }
      continue;
    }
    // "<id>:<controllers>:<path>", for the hierarchy that has the memory controller.
    char* controllers = strchr(line, ':');
    char* path = controllers ? strchr(controllers + 1, ':') : nullptr;
    if (!path) continue;
    *path++ = 0;
    bool memory = false;
    for (char* c = strtok(controllers + 1, ","); c && !memory; c = strtok(nullptr, ","))
      memory = strcmp(c, "memory") == 0;
    if (!memory) continue;
    snprintf(group, sizeof group, "%s%s", V1_ROOT, strcmp(path, "/") ? path : "");
    if (access(group, F_OK) != 0) snprintf(group, sizeof group, "%s", V1_ROOT);
    room = std::min(room, room_in(group, "memory.limit_in_bytes", "memory.usage_in_bytes"));
  }
  fclose(f);
  return room;
}

// MemAvailable counts the page cache the kernel can drop as well as the free pages.
uint64_t system_available() {
  FILE* f = fopen("/proc/meminfo", "r");
  if (f) {
    char line[256];
    unsigned long long kib;
    while (fgets(line, sizeof line, f))
      if (sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
        fclose(f);
        return uint64_t(kib) * 1024;
      }
    fclose(f);
  }
  const long pages = sysconf(_SC_AVPHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  return pages > 0 && page > 0 ? uint64_t(pages) * uint64_t(page) : 0;
}

}  // namespace

uint64_t available_memory() {
  const uint64_t available = system_available();
  if (available == 0) return 0;
  return std::min(available, cgroup_room());
}

}  // namespace platform
