/*
 * Starts, finds, watches and ends child processes, and sets the priority and processors of the
 * caller. start_child runs the current executable again with "child", the first pid and an index
 * as arguments, and engine_children finds processes by the first two of these. A started child
 * stays a zombie after its end until reap_child collects it, as child_running and kill_child do
 * not.
 */
#include "platform/process_services.hpp"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/output.hpp"
#include "platform/training.hpp"

namespace platform {

int start_child(int first_pid, int index, const int* cpus, int cpu_count) {
  // Everything the child needs is prepared before fork: only async-signal-safe calls after it.
  char exe[1024];
  // readlink writes no NUL, so one byte is kept free for it.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) {
    say("Error %d\n", errno);
    return -1;
  }
  exe[n] = 0;
  char pid_text[16], index_text[16];
  snprintf(pid_text, sizeof pid_text, "%d", first_pid);
  snprintf(index_text, sizeof index_text, "%d", index);
  char child_word[] = "child";
  char* argv[] = {exe, child_word, pid_text, index_text, nullptr};

  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  for (int i = 0; cpus && i < cpu_count; i++)
    if (cpus[i] >= 0 && cpus[i] < CPU_SETSIZE) CPU_SET(cpus[i], &allowed);

  // A pipe with close-on-exec tells the parent whether exec worked: it is closed empty on
  // success and carries errno otherwise.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    say("Error %d\n", errno);
    return -1;
  }
  pid_t pid = fork();
  if (pid < 0) {
    int error = errno;
    close(report[0]);
    close(report[1]);
    say("Error %d\n", error);
    return -1;
  }
  if (pid == 0) {
    close(report[0]);
    int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
      // The child must neither take the parent's input nor write to its output. The spare
      // descriptor is closed only above 2, since open may have returned one of the three itself.
      dup2(null_fd, 0);
      dup2(null_fd, 1);
      dup2(null_fd, 2);
      if (null_fd > 2) close(null_fd);
    }
    if (cpus) sched_setaffinity(0, sizeof allowed, &allowed);
    execv(exe, argv);
    int error = errno;
    ssize_t ignored = write(report[1], &error, sizeof error);
    (void)ignored;
    // _exit skips the exit handlers and stdio buffers copied from the parent.
    _exit(127);
  }
  // While the parent held this end open, the read below would never see the end of the pipe after
  // a successful exec.
  close(report[1]);
  int child_errno = 0;
  ssize_t got;
  do got = read(report[0], &child_errno, sizeof child_errno);
  while (got < 0 && errno == EINTR);
  close(report[0]);
  // A whole int arrived, so exec failed; the child is collected here because the caller gets no
  // pid to reap.
  if (got == sizeof child_errno) {
    waitpid(pid, nullptr, 0);
    say("Error %d\n", child_errno);
    return -1;
  }
  return pid;
}

void reap_child(int pid) {
  if (pid <= 0) return;
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Call this before reap_child: until it is reaped, the pid cannot pass to another process.
void kill_child(int pid) {
  if (pid <= 0) return;
  // A training run's children end on the quit message, writing their counts as they go.
  for (int waited_ms = 0; profile_writer && waited_ms < 5000 && child_running(pid); waited_ms++)
    usleep(1000);
  kill(pid, SIGKILL);
}

bool child_running(int pid) {
  if (pid <= 0) return false;
  siginfo_t info{};
  // WNOWAIT leaves the exit status for reap_child. With WNOHANG, si_pid stays 0 while the child
  // still runs; a pid that is no longer our child makes the call fail and counts as not running.
  if (waitid(P_PID, pid_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
  return info.si_pid == 0;
}

int engine_children(int first_pid, int* pids, int capacity) {
  DIR* dir = opendir("/proc");
  if (!dir) return 0;
  char wanted[32];
  snprintf(wanted, sizeof wanted, "%d", first_pid);
  int n = 0;
  while (dirent* entry = readdir(dir)) {
    if (n >= capacity) break;
    char* end;
    const long pid = strtol(entry->d_name, &end, 10);
    if (*end || pid <= 0) continue;
    char path[64];
    snprintf(path, sizeof path, "/proc/%ld/cmdline", pid);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char text[1024];
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) continue;
    // The NUL stops strlen inside the buffer; a word starting at or beyond `got` is a missing
    // argument.
    text[got] = 0;
    // Arguments separated by NULs: program, "child", the first process's id, the index.
    const char* word = text + strlen(text) + 1;
    if (word >= text + got || strcmp(word, "child") != 0) continue;
    word += strlen(word) + 1;
    if (word < text + got && strcmp(word, wanted) == 0) pids[n++] = int(pid);
  }
  closedir(dir);
  return n;
}

bool tie_to_parent(int first_pid) {
  // Asked for before the parent is checked: in the other order, a parent dying in between would go
  // unnoticed.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  return getppid() == first_pid;
}

void set_idle_priority() {
  sched_param param{};
  if (sched_setscheduler(0, SCHED_IDLE, &param) != 0) setpriority(PRIO_PROCESS, 0, 19);
}

bool pin_to_cpus(const int* cpus, int count) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int i = 0; i < count; i++)
    if (cpus[i] >= 0 && cpus[i] < CPU_SETSIZE) CPU_SET(cpus[i], &set);
  return sched_setaffinity(0, sizeof set, &set) == 0;
}

bool pin_to_cpu(int cpu) { return pin_to_cpus(&cpu, 1); }

void end_process(int status) {
  // _exit skips the profile runtime's own writer of a training run.
  if (profile_writer) profile_writer();
  _exit(status);
}

int own_process_id() { return int(getpid()); }

}  // namespace platform
