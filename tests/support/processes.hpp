// The processes running on this machine, as /proc shows them, and the processors they may use.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <vector>

struct ProcessEntry {
  pid_t pid;
  pid_t parent;
  std::string cmdline;  // arguments joined by blanks
};

std::vector<ProcessEntry> all_processes();
std::vector<ProcessEntry> children_of(pid_t pid);
// The processors process `pid` may run on (empty when it is gone).
std::set<int> processors_of_process(pid_t pid);
// The same for each process of an engine: the first process's, then its children's in the order
// of their indices.
std::vector<std::set<int>> processors_of(pid_t engine);
