#include "frontend/startup.hpp"

#include <setjmp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/diagnostics.hpp"
#include "frontend/game.hpp"
#include "frontend/init.hpp"
#include "frontend/uci.hpp"
#include "parallel/hash.hpp"
#include "parallel/shared.hpp"
#include "parallel/split.hpp"
#include "platform/clock.hpp"
#include "platform/cpu.hpp"
#include "platform/input.hpp"
#include "platform/output.hpp"
#include "platform/process.hpp"
#include "platform/process_services.hpp"
#include "platform/shm.hpp"
#include "platform/termination.hpp"
#include "search/control.hpp"

namespace {

constexpr int REGION_COUNT = 5;
const char* const REGION_PREFIXES[REGION_COUNT] = {"VELK_SHARED", "VELK_HASH", "VELK_PV_HASH",
                                                   "VELK_MAGIC", "VELK_MATERIAL"};

struct StartupState {
  jmp_buf restart_point;
  int restart_point_set;
  int bench_on_start;   // "velk bench": run the benchmark instead of reading commands
  char bench_line[32];  // "bench" or "bench <depth>"
  // The processors this process was allowed at start, in order: the affinity slots index
  // them, and children are started with all of them.
  int allowed[1024];
  int allowed_count;
  int child_pid[MAX_PROCESSES];  // entry i: child i, 0 when none
};
StartupState startup;

[[noreturn]] void fail_start(const char* what) {
  char text[160];
  snprintf(text, sizeof text, "velk: %s\n", what);
  fputs(text, stderr);
  if (proc.is_child) platform::end_process(1);
  shut_down(1);
}

void decide_role(int argc, char** argv) {
  proc.own_pid = u32(platform::own_process_id());
  if (argc > 1 && strncmp(argv[1], "child", 5) == 0) {
    proc.is_child = 1;
    proc.shared_id = argc > 2 ? atoi(argv[2]) : 0;
    proc.process_index = argc > 3 ? atoi(argv[3]) : 0;
  } else {
    proc.is_child = 0;
    proc.process_index = 0;
    proc.shared_id = int(proc.own_pid);
    startup.bench_on_start = argc > 1 && strcmp(argv[1], "bench") == 0;
    if (startup.bench_on_start)
      snprintf(startup.bench_line, sizeof startup.bench_line, "bench %.8s",
               argc > 2 ? argv[2] : "");
  }
}

void measure_machine(bool ht_capable) {
  startup.allowed_count = platform::allowed_cpus(startup.allowed, 1024);
  proc.cpu_count = startup.allowed_count;
  const bool hyper_threaded = !proc.is_child && ht_capable && platform::cores_share_threads();
  proc.process_count = proc.cpu_count < 16 ? proc.cpu_count : 16;
  if (hyper_threaded) {
    int half = proc.cpu_count / 2;
    if (half < proc.process_count) proc.process_count = half;
    if (proc.process_count < 1) proc.process_count = 1;
  }
  // "velk bench" searches with one process: no children to start.
  if (startup.bench_on_start) proc.process_count = 1;
}

// With several processes each runs on a processor of its own.
void pin_to_slot() {
  if (proc.process_count <= 1) return;
  platform::pin_to_cpu(startup.allowed[affinity_slot(proc.process_index, proc.cpu_count)]);
}

// Children finish the move they search once the split points are gone; one that hangs or has
// died is not waited for beyond a short bound (it is killed next anyway).
void wait_for_idle_children() {
  const u64 start = platform::now_ms();
  for (;;) {
    bool busy = false;
    for (int i = 1; i < MAX_PROCESSES; i++)
      if (startup.child_pid[i] > 0 && is_active(i) && platform::child_running(startup.child_pid[i]))
        busy = true;
    if (!busy || platform::now_ms() - start > 1000) return;
    platform::sleep_ms(1);
  }
}

void start_children() {
  for (int i = 1; i < proc.process_count; i++) {
    int pid = platform::start_child(int(proc.own_pid), i, startup.allowed, startup.allowed_count);
    startup.child_pid[i] = pid > 0 ? pid : 0;
  }
}

// What a restart does before the hash and the game are set up again.
void restart_processes() {
  cancel_splits(0);
  set_active(0, 0);
  wait_for_idle_children();
  end_child_processes();
  clear_process_blocks();
  if (options.requested_processes) proc.process_count = options.requested_processes;
  write_shared_header(options.hash_entries, proc.process_count);
  if (proc.process_count > 1)
    platform::pin_to_cpu(startup.allowed[0]);
  else
    platform::pin_to_cpus(startup.allowed, startup.allowed_count);
}

// A child: the hash as the first process made it, then serve split points until told to quit.
[[noreturn]] void run_child() {
  options.hash_entries = i64(shared_state.block->hash_entries);  // sign-extended
  options.hash_mask = options.hash_entries - 4;
  proc.process_count = shared_state.block->process_count;
  if (!allocate_hash(proc.shared_id, false, options.hash_entries, false))
    fail_start("cannot open the hash tables");
  reset_game(1);
  proc.start_count++;
  for (;;) helper_step(0);
}

}  // namespace

int affinity_slot(int index, int cpu_count) {
  int slot = cpu_count % 2 ? index : 2 * index;
  if (slot >= cpu_count) slot = (slot + 1) % cpu_count;
  return slot < cpu_count - 1 ? slot : cpu_count - 1;
}

void end_child_processes() {
  if (!shared_state.block) return;
  for (int i = 1; i < MAX_PROCESSES; i++) {
    if (startup.child_pid[i] <= 0) continue;
    send_message(i, MSG_QUIT);
    platform::kill_child(startup.child_pid[i]);
  }
  for (int i = 1; i < MAX_PROCESSES; i++) {
    platform::reap_child(startup.child_pid[i]);
    startup.child_pid[i] = 0;
  }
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
  platform::end_process(status);
}

[[noreturn]] void run_engine(int argc, char** argv) {
  const platform::CpuFeatures features = platform::cpu_features();
  proc.has_popcnt = features.has_popcnt;
  decide_role(argc, argv);
  measure_machine(features.ht_capable);

  if (!proc.is_child) {
    platform::shm_remove_stale(int(proc.own_pid));
    platform::guard_first_process(REGION_PREFIXES, REGION_COUNT, proc.shared_id);
  }
  if (proc.is_child) {
    // The first process may have died before the kernel was asked to end us with it.
    if (!platform::tie_to_parent(proc.shared_id)) fail_start("not started by the first process");
    platform::set_idle_priority();
  }
  pin_to_slot();
  if (!attach_shared_block(proc.shared_id, !proc.is_child, options.hash_entries,
                           proc.process_count))
    fail_start(proc.is_child ? "cannot open the shared block" : "cannot create the shared block");

  if (!initialise_tables()) fail_start("cannot set up the shared tables");
  if (proc.is_child) run_child();

  if (setjmp(startup.restart_point)) restart_processes();
  startup.restart_point_set = 1;

  if (options.rebuild_hash &&
      !allocate_hash(proc.shared_id, true, options.hash_entries, options.large_pages_option))
    fail_start("cannot create the hash tables");
  reset_game(options.rebuild_hash);
  start_children();

  if (proc.start_count == 0) {
    sc.input_is_console = platform::input_is_console();
    platform::say("%s\n", ENGINE_NAME);
  }
  proc.start_count++;

  if (startup.bench_on_start) {
    bench_command(startup.bench_line);
    shut_down(0);
  }
  for (;;) read_command();
}
