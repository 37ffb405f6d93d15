#include "platform/memory.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/posix/memory_files.hpp"

namespace platform {

namespace {

constexpr uint64_t NO_LIMIT = MEMORY_UNKNOWN;

// The first number in the file, or NO_LIMIT when there is none ("max", or no such file).
uint64_t read_number(const char* path) {
  FILE* f = fopen(path, "r");
  if (!f) return NO_LIMIT;
  unsigned long long value;
  const bool read = fscanf(f, "%llu", &value) == 1;
  fclose(f);
  return read ? uint64_t(value) : NO_LIMIT;
}

// The value of `key` in a file of "<key> <value>" lines (memory.stat), 0 when it has none.
uint64_t read_stat(const char* path, const char* key) {
  FILE* f = fopen(path, "r");
  if (!f) return 0;
  char line[256], name[128];
  unsigned long long value;
  uint64_t found = 0;
  while (fgets(line, sizeof line, f))
    if (sscanf(line, "%127s %llu", name, &value) == 2 && strcmp(name, key) == 0) {
      found = uint64_t(value);
      break;
    }
  fclose(f);
  return found;
}

// What the limit in folder `group` leaves beside what its processes use, from the files named
// `limit` and `usage` there. The usage counts the group's page cache, and a page cache grows
// until it meets the limit: the inactive file pages (`reclaimable` in memory.stat), which the
// kernel drops first when the group needs room, count as room. The active ones are left out,
// as the kernel would rather keep them.
uint64_t room_in(const char* group, const char* limit, const char* usage, const char* reclaimable) {
  char path[2400];
  snprintf(path, sizeof path, "%s/%s", group, limit);
  const uint64_t most = read_number(path);
  if (most == NO_LIMIT) return NO_LIMIT;
  snprintf(path, sizeof path, "%s/%s", group, usage);
  const uint64_t used = read_number(path);
  if (used == NO_LIMIT) return most;
  snprintf(path, sizeof path, "%s/memory.stat", group);
  const uint64_t cache = read_stat(path, reclaimable);
  const uint64_t held = used > cache ? used - cache : 0;
  return held < most ? most - held : 0;
}

// The room under the memory limits of this process's control group: with cgroup v2 the group
// and each of its ancestors may set one, with v1 the group's own. A container sees its own group
// as the root, or (v1 without a cgroup namespace) has it mounted there. v2's memory.stat counts
// the group's descendants as memory.current does; v1's does so in its total_ lines.
uint64_t cgroup_room(const char* root) {
  char path[1200];
  snprintf(path, sizeof path, "%s/proc/self/cgroup", root);
  FILE* f = fopen(path, "r");
  if (!f) return NO_LIMIT;
  char v2_root[1100], v1_root[1100];
  snprintf(v2_root, sizeof v2_root, "%s/sys/fs/cgroup", root);
  snprintf(v1_root, sizeof v1_root, "%s/sys/fs/cgroup/memory", root);
  uint64_t room = NO_LIMIT;
  char line[1024];
  while (fgets(line, sizeof line, f)) {
    line[strcspn(line, "\n")] = 0;
    char group[2200];
    if (strncmp(line, "0::", 3) == 0) {
      snprintf(group, sizeof group, "%s%s", v2_root, line + 3);
      for (;;) {
        room = std::min(room, room_in(group, "memory.max", "memory.current", "inactive_file"));
        char* slash = strrchr(group, '/');
        if (!slash || slash <= group + strlen(v2_root)) break;
        *slash = 0;
      }
      continue;
    }
    // "<id>:<controllers>:<path>", for the hierarchy that has the memory controller.
    char* controllers = strchr(line, ':');
    char* group_path = controllers ? strchr(controllers + 1, ':') : nullptr;
    if (!group_path) continue;
    *group_path++ = 0;
    bool memory = false;
    for (char* c = strtok(controllers + 1, ","); c && !memory; c = strtok(nullptr, ","))
      memory = strcmp(c, "memory") == 0;
    if (!memory) continue;
    snprintf(group, sizeof group, "%s%s", v1_root, strcmp(group_path, "/") ? group_path : "");
    if (access(group, F_OK) != 0) snprintf(group, sizeof group, "%s", v1_root);
    room = std::min(room, room_in(group, "memory.limit_in_bytes", "memory.usage_in_bytes",
                                  "total_inactive_file"));
  }
  fclose(f);
  return room;
}

// MemAvailable counts the page cache the kernel can drop as well as the free pages; a kernel
// too old to write it leaves the free pages alone to go by.
uint64_t system_available(const char* root) {
  char path[1200];
  snprintf(path, sizeof path, "%s/proc/meminfo", root);
  FILE* f = fopen(path, "r");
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
  return pages >= 0 && page > 0 ? uint64_t(pages) * uint64_t(page) : MEMORY_UNKNOWN;
}

}  // namespace

uint64_t available_memory_under(const char* root) {
  return std::min(system_available(root), cgroup_room(root));
}

uint64_t available_memory() { return available_memory_under(""); }

}  // namespace platform
