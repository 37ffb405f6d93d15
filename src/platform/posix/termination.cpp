#include "platform/termination.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/process.hpp"
#include "platform/regions.hpp"

namespace platform {

namespace {

struct TerminationState {
  // /dev/shm paths of our regions, built before any signal can need them.
  char region_paths[REGION_COUNT][64];
};
TerminationState termination;

// A signal ends us without a chance to unmap cleanly: remove the names, which is all the
// system needs to reclaim the memory once the mappings go with the process.
void on_terminating_signal(int sig) {
  if (!proc.is_child)
    for (auto& path : termination.region_paths) unlink(path);
  _exit(128 + sig);
}

}  // namespace

void guard_first_process(int shared_id) {
  for (int i = 0; i < REGION_COUNT; i++) {
    char name[32];
    region_name(name, sizeof name, Region(i), shared_id);
    snprintf(termination.region_paths[i], sizeof termination.region_paths[i], "/dev/shm/%s", name);
  }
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
