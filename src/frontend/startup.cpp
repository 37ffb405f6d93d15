#include "frontend/startup.hpp"

#include <setjmp.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/diagnostics.hpp"
#include "frontend/game.hpp"
#include "frontend/init.hpp"
#include "frontend/uci.hpp"
#include "parallel/hash.hpp"
#include "platform/cpu.hpp"
#include "platform/input.hpp"
#include "platform/output.hpp"
#include "platform/process.hpp"
#include "platform/shm.hpp"
#include "search/control.hpp"

namespace {

constexpr int REGION_COUNT = 5;
const char* const REGION_PREFIXES[REGION_COUNT] = {"VELK_SHARED", "VELK_HASH", "VELK_PV_HASH",
                                                   "VELK_MAGIC", "VELK_MATERIAL"};

struct StartupState {
  jmp_buf restart_point;
  int restart_point_set;
  int bench_on_start;  // "velk bench": run the benchmark instead of reading commands
  // /dev/shm paths of our regions, built before any signal can need them.
  char region_paths[REGION_COUNT][64];
};
StartupState startup;

[[noreturn]] void fail_start(const char* what) {
  char text[160];
  int n = snprintf(text, sizeof text, "velk: %s\n", what);
  if (write(2, text, size_t(n)) < 0) {
  }
  if (proc.is_child) _exit(1);
  shut_down(1);
}

// A signal ends us without a chance to unmap cleanly: remove the names, which is all the
// system needs to reclaim the memory once the mappings go with the process.
void on_terminating_signal(int sig) {
  if (!proc.is_child)
    for (auto& path : startup.region_paths) unlink(path);
  _exit(128 + sig);
}

void install_signal_handlers() {
  for (int i = 0; i < REGION_COUNT; i++)
    snprintf(startup.region_paths[i], sizeof startup.region_paths[i], "/dev/shm/%s_%d",
             REGION_PREFIXES[i], proc.shared_id);
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = on_terminating_signal;
  sigemptyset(&action.sa_mask);
  const int signals[] = {SIGTERM, SIGINT, SIGHUP};
  for (int sig : signals) sigaction(sig, &action, nullptr);
  // A vanished interface shows up as end of input; writes to it must not kill us first.
  signal(SIGPIPE, SIG_IGN);
}

void decide_role(int argc, char** argv) {
  proc.own_pid = u32(getpid());
  if (argc > 1 && strncmp(argv[1], "child", 5) == 0) {
    proc.is_child = 1;
    proc.shared_id = argc > 2 ? atoi(argv[2]) : 0;
    proc.process_index = argc > 3 ? atoi(argv[3]) : 0;
  } else {
    proc.is_child = 0;
    proc.process_index = 0;
    proc.shared_id = int(proc.own_pid);
    startup.bench_on_start = argc > 1 && strcmp(argv[1], "bench") == 0;
  }
}

void measure_machine(bool ht_capable) {
  static int cpus[1024];
  proc.cpu_count = platform::allowed_cpus(cpus, 1024);
  const bool hyper_threaded = !proc.is_child && ht_capable && platform::cores_share_threads();
  proc.process_count = proc.cpu_count < 16 ? proc.cpu_count : 16;
  if (hyper_threaded) {
    int half = proc.cpu_count / 2;
    if (half < proc.process_count) proc.process_count = half;
    if (proc.process_count < 1) proc.process_count = 1;
  }
}

// What a restart does before the hash and the game are set up again.
void restart_processes() {
  end_child_processes();
  // Child processes: clear every ProcessBlock and its split points here once the shared block
  // exists, and write hash_entries and the process count into its header.
  if (options.requested_processes) proc.process_count = options.requested_processes;
  // Child processes: affinity of the first process (processor 0 alone with children).
}

}  // namespace

void end_child_processes() {
  // Child processes: set each child's quit flag, terminate it and wait for it to end.
}

[[noreturn]] void request_restart() {
  if (!startup.restart_point_set) shut_down(1);
  longjmp(startup.restart_point, 1);
}

[[noreturn]] void shut_down(int status) {
  end_child_processes();
  release_hash(proc.shared_id, !proc.is_child);
  if (!proc.is_child) {
    char name[64];
    const char* const prefixes[] = {"VELK_MAGIC", "VELK_MATERIAL", "VELK_SHARED"};
    for (const char* prefix : prefixes) {
      snprintf(name, sizeof name, "%s_%d", prefix, proc.shared_id);
      platform::shm_remove(name);
    }
  }
  _exit(status);
}

[[noreturn]] void run_engine(int argc, char** argv) {
  const platform::CpuFeatures features = platform::cpu_features();
  proc.has_popcnt = features.has_popcnt;
  decide_role(argc, argv);
  measure_machine(features.ht_capable);

  if (!proc.is_child) {
    platform::shm_remove_stale(int(proc.own_pid));
    install_signal_handlers();
  }
  // Child processes: a child lowers its priority and dies with the first process here; every
  // process with children pins itself to its processor slot.
  // Child processes: the first process creates and zeroes VELK_SHARED_<pid> here and writes
  // its header; a child opens it.

  if (!initialise_tables()) fail_start("cannot set up the shared tables");
  if (proc.is_child) {
    // Child processes: attach to the hash with the size of the shared header, reset the game
    // and serve split points. Until then a child has nothing to do.
    shut_down(0);
  }

  if (setjmp(startup.restart_point)) restart_processes();
  startup.restart_point_set = 1;

  if (options.rebuild_hash &&
      !allocate_hash(proc.shared_id, true, options.hash_entries, options.large_pages_option))
    fail_start("cannot create the hash tables");
  reset_game(options.rebuild_hash);
  // Child processes: start children 1 .. process_count - 1 here.

  if (proc.start_count == 0) {
    sc.input_is_console = platform::input_is_console();
    platform::say("Velk 2.1 x64\n");
  }
  proc.start_count++;

  if (startup.bench_on_start) {
    bench_command("bench");
    shut_down(0);
  }
  for (;;) read_command();
}
