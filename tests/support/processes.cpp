/*
 * Takes snapshots of the running processes from /proc and of their processor masks from the
 * scheduler. A full scan feeds the search for children, which in turn feeds the per-process list
 * for an engine. Nothing is kept between calls, so a process may end between two steps; it is then
 * left out of the scan or yields an empty set.
 */
#include "support/processes.hpp"

#include <dirent.h>
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

std::vector<ProcessEntry> all_processes() {
  std::vector<ProcessEntry> found;
  DIR* dir = opendir("/proc");
  if (!dir) return found;
  while (dirent* dir_entry = readdir(dir)) {
    if (dir_entry->d_name[0] < '0' || dir_entry->d_name[0] > '9') continue;
    std::string base = std::string("/proc/") + dir_entry->d_name;
    std::ifstream stat_file(base + "/stat");
    std::string stat;
    if (!std::getline(stat_file, stat)) continue;
    // The name in parentheses may itself hold blanks or a ')', so the last ')' counts: in "12 (a)
    // b) S 1" the state S starts two characters after it.
    size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state;
    pid_t parent;
    rest >> state >> parent;
    // A process may end between its stat and its command line: the read then fails with ESRCH,
    // which a stream buffer would throw, so the line is read with stdio and the process skipped.
    std::string cmd;
    FILE* cmd_file = fopen((base + "/cmdline").c_str(), "rb");
    if (!cmd_file) continue;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, cmd_file)) > 0) cmd.append(chunk, got);
    const bool failed = ferror(cmd_file);
    fclose(cmd_file);
    if (failed) continue;
    std::replace(cmd.begin(), cmd.end(), '\0', ' ');
    found.push_back({pid_t(atoi(dir_entry->d_name)), parent, cmd});
  }
  closedir(dir);
  return found;
}

std::vector<ProcessEntry> children_of(pid_t pid) {
  std::vector<ProcessEntry> out;
  for (auto& p : all_processes())
    if (p.parent == pid) out.push_back(p);
  return out;
}

std::set<int> processors_of_process(pid_t pid) {
  cpu_set_t set;
  std::set<int> cpus;
  if (sched_getaffinity(pid, sizeof set, &set) == 0)
    for (int c = 0; c < CPU_SETSIZE; c++)
      if (CPU_ISSET(c, &set)) cpus.insert(c);
  return cpus;
}

std::vector<std::set<int>> processors_of(pid_t engine) {
  // The empty string sorts before every non-empty command line, which keeps the engine's own entry
  // first; equal lines fall back to the pid.
  std::vector<std::pair<std::string, pid_t>> processes{{"", engine}};
  for (auto& k : children_of(engine)) processes.push_back({k.cmdline, k.pid});
  std::sort(processes.begin(), processes.end());
  std::vector<std::set<int>> out;
  for (auto& p : processes) out.push_back(processors_of_process(p.second));
  return out;
}
