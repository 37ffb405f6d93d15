#include "platform/termination.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/process.hpp"

namespace platform {

namespace {

constexpr int MAX_REGIONS = 8;

struct TerminationState {
  // /dev/shm paths of our regions, built before any signal can need them.
  char region_paths[MAX_REGIONS][64];
  int region_count;
};
TerminationState termination;

// A signal ends us without a chance to unmap cleanly: remove the names, which is all the
// system needs to reclaim the memory once the mappings go with the process.
void on_terminating_signal(int sig) {
  if (!proc.is_child)
    for (int i = 0; i < termination.region_count; i++) unlink(termination.region_paths[i]);
  _exit(128 + sig);
}

}  // namespace

void guard_first_process(const char* const* region_prefixes, int count, int shared_id) {
  termination.region_count = count < MAX_REGIONS ? count : MAX_REGIONS;
  for (int i = 0; i < termination.region_count; i++)
    snprintf(termination.region_paths[i], sizeof termination.region_paths[i], "/dev/shm/%s_%d",
             region_prefixes[i], shared_id);
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = on_terminating_signal;
  sigemptyset(&action.sa_mask);
  const int signals[] = {SIGTERM, SIGINT, SIGHUP};
  for (int sig : signals) sigaction(sig, &action, nullptr);
  // A vanished interface shows up as end of input; writes to it must not kill us first.
  signal(SIGPIPE, SIG_IGN);
}

}  // namespace platform
