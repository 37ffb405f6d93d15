// The processes running on the machine, for finding other engines and their children.
#pragma once

namespace platform {

struct RunningProcess {
  int pid;
  int parent_pid;
};
// Fills `out` with up to `capacity` running processes; returns their number (0 on failure).
int running_processes(RunningProcess* out, int capacity);

}  // namespace platform
