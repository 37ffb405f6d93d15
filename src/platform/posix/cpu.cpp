/*
 * Answers from sysfs and the scheduler's affinity masks. A query that fails gives the caller an
 * ordinary value instead of an error to handle.
 */
#include "platform/cpu.hpp"

#include <glob.h>
#include <sched.h>

#include <cstdio>
#include <cstring>

namespace platform {

bool cores_share_threads() {
  glob_t found;
  if (glob("/sys/devices/system/cpu/cpu*/topology/thread_siblings_list", 0, nullptr, &found) != 0)
    return false;
  bool shared = false;
  for (size_t i = 0; i < found.gl_pathc && !shared; i++) {
    FILE* f = fopen(found.gl_pathv[i], "r");
    if (!f) continue;
    char text[256] = "";
    // A list such as "0,4" or "0-1" names several siblings, while a lone "0" has neither
    // separator. The first shared core ends the loop.
    if (fgets(text, sizeof text, f)) shared = strpbrk(text, ",-") != nullptr;
    fclose(f);
  }
  globfree(&found);
  return shared;
}

int allowed_cpus(int* list, int capacity) {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) {
    // An unreadable mask is reported as processor 0 alone.
    if (capacity > 0) list[0] = 0;
    return 1;
  }
  int n = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && n < capacity; cpu++)
    if (CPU_ISSET(cpu, &set)) list[n++] = cpu;
  return n > 0 ? n : 1;
}

int pinned_cpu(int pid) {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(pid_t(pid), sizeof set, &set) != 0 || CPU_COUNT(&set) != 1) return -1;
  for (int cpu = 0; cpu < CPU_SETSIZE; cpu++)
    if (CPU_ISSET(cpu, &set)) return cpu;
  return -1;
}

}  // namespace platform
