#include "frontend/startup.hpp"

#include <setjmp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "frontend/connect.hpp"
#include "frontend/diagnostics.hpp"
#include "frontend/game.hpp"
#include "frontend/init.hpp"
#include "frontend/options.hpp"
#include "frontend/uci.hpp"
#include "parallel/hash.hpp"
#include "parallel/shared.hpp"
#include "parallel/split.hpp"
#include "platform/clock.hpp"
#include "platform/cpu.hpp"
#include "platform/files.hpp"
#include "platform/input.hpp"
#include "platform/output.hpp"
#include "platform/process.hpp"
#include "platform/process_services.hpp"
#include "platform/processor_lock.hpp"
#include "platform/regions.hpp"
#include "platform/shm.hpp"
#include "platform/termination.hpp"
#include "search/control.hpp"
#include "search/tablebase.hpp"

namespace {

// Another engine holds the processor lock from its look at the processors in use until its
// children run pinned: about 0.1 s at its start, longer at a restart that makes a large hash.
// One that keeps it longer is not waited for beyond this.
constexpr int PROCESSOR_LOCK_WAIT_MS = 5000;

struct StartupState {
  jmp_buf restart_point;
  int restart_point_set;
  int bench_on_start;   // "velk bench": run the benchmark instead of reading commands
  char bench_line[32];  // "bench" or "bench <depth>"
  // The processors this process was allowed at start, in order; an engine that pins nothing
  // runs on all of them.
  int allowed[1024];
  int allowed_count;
  // Those of them that no other running engine has pinned a process to, in the same order:
  // the slots of this engine's processes index this list.
  int free_cpus[1024];
  int free_count;
  int child_pid[MAX_PROCESSES];  // entry i: child i, 0 when none
  // Shared memory could not hold the regions: one process, its tables in its own memory.
  int private_memory;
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
  proc.process_count = default_process_count(proc.cpu_count, hyper_threaded);
  // "velk bench" searches with one process: no children to start.
  if (startup.bench_on_start) proc.process_count = 1;
}

// Processors pinned by other engines: their first processes are found by their shared blocks,
// their children by their command lines.
void find_free_processors() {
  int busy[1024];
  int busy_count = 0;
  int engines[64];
  char shared_prefix[32];
  region_prefix(shared_prefix, sizeof shared_prefix, REGION_SHARED);
  const int engine_count =
      platform::shm_region_owners(shared_prefix, int(proc.own_pid), engines, 64);
  for (int engine = 0; engine < engine_count; engine++) {
    int pids[1 + MAX_PROCESSES * 4];
    pids[0] = engines[engine];
    const int n = 1 + platform::engine_children(engines[engine], pids + 1, MAX_PROCESSES * 4);
    for (int i = 0; i < n && busy_count < 1024; i++) {
      const int cpu = platform::pinned_cpu(pids[i]);
      if (cpu >= 0) busy[busy_count++] = cpu;
    }
  }
  startup.free_count =
      free_processors(startup.allowed, startup.allowed_count, busy, busy_count, startup.free_cpus);
}

// With several processes each runs on a processor of its own, taken from those no other engine
// has pinned; the processes beyond the number of such processors run unpinned, and so does a
// lone process. Returns -1 for an unpinned one.
int pinned_processor(int index) {
  if (proc.process_count < 2 || index >= startup.free_count) return -1;
  return startup.free_cpus[affinity_slot(index, startup.free_count)];
}
void pin_first_process() {
  const int cpu = pinned_processor(0);
  if (cpu >= 0)
    platform::pin_to_cpu(cpu);
  else
    platform::pin_to_cpus(startup.allowed, startup.allowed_count);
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
    // A child starts on its processor already: it need not know the other engines.
    const int cpu = pinned_processor(i);
    int pid = cpu >= 0 ? platform::start_child(int(proc.own_pid), i, &cpu, 1)
                       : platform::start_child(int(proc.own_pid), i, startup.allowed,
                                               startup.allowed_count);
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
  if (!startup.private_memory && !reserve_process_blocks(proc.process_count)) {
    proc.process_count = shared_state.reserved_processes;
    platform::say("info string no room in shared memory for %d processes: %d\n",
                  options.requested_processes, proc.process_count);
  }
  platform::lock_processors(PROCESSOR_LOCK_WAIT_MS);
  find_free_processors();
  pin_first_process();
}

// The first process without room in shared memory: everything it could not place there goes to
// its own memory, and it runs alone.
void use_private_memory() {
  startup.private_memory = 1;
  proc.process_count = 1;
  platform::pin_to_cpus(startup.allowed, startup.allowed_count);
}

// The shared block and the tables, created by the first process (its own memory when shared
// memory will not have them) or opened by a child.
void attach_regions() {
  if (!attach_shared_block(proc.shared_id, !proc.is_child, options.hash_entries,
                           proc.process_count)) {
    if (proc.is_child) fail_start("cannot open the shared block");
    use_private_memory();
    attach_private_shared_block(options.hash_entries, proc.process_count);
  }
  if (!startup.private_memory && initialise_tables()) return;
  if (proc.is_child) fail_start("cannot set up the shared tables");
  for (Region region : {REGION_MAGIC, REGION_MATERIAL}) {
    char name[64];
    region_name(name, sizeof name, region, proc.shared_id);
    platform::shm_remove(name);
  }
  use_private_memory();
  initialise_tables_in_memory();
}

// The first process's hash tables for this pass: shared when shared memory holds them, else in
// its own memory. Says in one line when it runs alone because of that.
void make_hash_tables() {
  if (options.rebuild_hash) {
    if (!startup.private_memory &&
        !allocate_hash(proc.shared_id, true, options.hash_entries, options.large_pages_option))
      use_private_memory();
    if (startup.private_memory && !allocate_private_hash(proc.shared_id, options.hash_entries))
      fail_start("cannot create the hash tables");
  }
  if (startup.private_memory) {
    use_private_memory();
    platform::say(
        "info string no room in shared memory: one process with a %lld MB hash in its own "
        "memory\n",
        (long long)(hash.entries >> 16));
  }
}

// A child: the hash as the first process made it, then serve split points until told to quit.
[[noreturn]] void run_child() {
  options.hash_entries = header_hash_entries();
  proc.process_count = shared_state.block->process_count;
  if (!allocate_hash(proc.shared_id, false, options.hash_entries, false))
    fail_start("cannot open the hash tables");
  reset_game(1);
  proc.start_count++;
  // The tables the first process has loaded, taken over whenever they change: here, between
  // the helper's searches, and never inside one.
  for (;;) {
    follow_tablebases();
    helper_step(0);
  }
}

}  // namespace

int default_process_count(int cpu_count, bool hyper_threaded) {
  int count = cpu_count < MAX_PROCESSES ? cpu_count : MAX_PROCESSES;
  if (hyper_threaded && cpu_count / 2 < count) count = cpu_count / 2;
  return count < 1 ? 1 : count;
}

int affinity_slot(int index, int cpu_count) {
  int slot = cpu_count % 2 ? index : 2 * index;
  if (slot >= cpu_count) slot = (slot + 1) % cpu_count;
  return slot < cpu_count - 1 ? slot : cpu_count - 1;
}

int free_processors(const int* allowed, int allowed_count, const int* busy, int busy_count,
                    int* out) {
  int n = 0;
  for (int i = 0; i < allowed_count; i++) {
    bool taken = false;
    for (int j = 0; j < busy_count && !taken; j++) taken = busy[j] == allowed[i];
    if (!taken) out[n++] = allowed[i];
  }
  return n;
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
    release_tablebase_files();
    char name[64];
    for (Region region : {REGION_MAGIC, REGION_MATERIAL, REGION_SHARED}) {
      region_name(name, sizeof name, region, proc.shared_id);
      platform::shm_remove(name);
    }
  }
  platform::end_process(status);
}

[[noreturn]] void run_engine(int argc, char** argv) {
  connect_layers();
  const platform::CpuFeatures features = platform::cpu_features();
  proc.has_popcnt = features.has_popcnt;
  proc.has_prefetch = features.has_prefetch;
  proc.has_bmi = features.has_bmi;
  proc.has_crc32 = features.has_crc32;
  decide_role(argc, argv);
  measure_machine(features.ht_capable);

  if (!proc.is_child) {
    platform::shm_remove_stale(int(proc.own_pid));
    platform::remove_stale_private_folders(int(proc.own_pid));
    platform::guard_first_process(proc.shared_id);
  }
  if (proc.is_child) {
    // The first process may have died before the kernel was asked to end us with it.
    if (!platform::tie_to_parent(proc.shared_id)) fail_start("not started by the first process");
    platform::set_idle_priority();
  }
  if (!proc.is_child) {
    // Held until the children run on their processors (below), where other engines see them.
    platform::lock_processors(PROCESSOR_LOCK_WAIT_MS);
    find_free_processors();
    pin_first_process();
  }
  attach_regions();
  if (proc.is_child) run_child();

  // A restart (request_restart: Threads, Hash, Large Pages) lands here: the processes as
  // options.requested_processes asks, then the hash anew when options.rebuild_hash is set.
  if (setjmp(startup.restart_point)) restart_processes();
  startup.restart_point_set = 1;

  make_hash_tables();
  reset_game(options.rebuild_hash);
  // The children open the hash with the size it was made with, which may be less than asked.
  write_shared_header(hash.entries, proc.process_count);
  start_children();
  platform::unlock_processors();

  if (proc.start_count == 0) {
    io.input_is_console = platform::input_is_console();
    platform::say("%s\n", ENGINE_NAME);
  }
  proc.start_count++;

  if (startup.bench_on_start) {
    bench_command(startup.bench_line);
    shut_down(0);
  }
  for (;;) read_command();
}
