// Child processes through the engine binary: started and replaced by Threads restarts, and gone
// however the first process ends.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "frontend/startup.hpp"
#include "parallel/hash.hpp"
#include "parallel/shared.hpp"
#include "platform/cpu.hpp"
#include "platform/shm.hpp"
#include "support/engine_process.hpp"
#include "support/processes.hpp"

namespace {

using Lines = std::vector<std::string>;

// Every process, wherever it was moved, that runs as a helper of `first`.
int helpers_of(pid_t first) {
  const std::string marker = " child " + std::to_string(first) + " ";
  int n = 0;
  for (auto& p : all_processes())
    if (p.cmdline.find(marker) != std::string::npos) n++;
  return n;
}

// A process sent SIGKILL is taken along even while it waits for a processor to finish dying, as a
// helper at idle priority on a busy machine may for seconds: the kernel shows the signal pending.
bool killed(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigPnd:", 0) != 0 && line.rfind("ShdPnd:", 0) != 0) continue;
    if (std::stoull(line.substr(7), nullptr, 16) & (1ull << (SIGKILL - 1))) return true;
  }
  return false;
}

// The helpers of `first` that neither ended nor were killed.
int helpers_left(pid_t first) {
  const std::string marker = " child " + std::to_string(first) + " ";
  int n = 0;
  for (auto& p : all_processes())
    if (p.cmdline.find(marker) != std::string::npos && !killed(p.pid)) n++;
  return n;
}

bool within(int ms, bool (*done)(pid_t), pid_t pid) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (done(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done(pid);
}

bool runs_at_idle_priority(pid_t pid) {
  return sched_getscheduler(pid) == SCHED_IDLE || getpriority(PRIO_PROCESS, id_t(pid)) == 19;
}

// A child sets its priority during its own start-up, which may still be running when the first
// process answers: look again for a while.
bool settles_at_idle_priority(pid_t pid) {
  for (int i = 0; i < 200 && !runs_at_idle_priority(pid); i++) usleep(10000);
  return runs_at_idle_priority(pid);
}

TEST(Children, ThreadsRestartReplacesTheChildren) {
  // Other engines on this machine change which processors are ours: out of their sight the
  // pinning is exactly the lone engine's.
  const bool alone = private_shm_supported();
  EngineProcess engine = alone ? engine_in_private_shm(256) : EngineProcess();
  expect_banner(engine);
  reply_to(engine, {"setoption name Threads value 1"});
  EXPECT_TRUE(children_of(engine.pid()).empty());

  Lines lines =
      reply_to(engine, {"position startpos moves e2e4", "setoption name Threads value 4", "d"});
  for (auto& l : lines) EXPECT_NE(l, "Velk 2.1 x64");
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Fen: rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"),
            lines.end());

  auto kids = children_of(engine.pid());
  ASSERT_EQ(kids.size(), 3u);
  std::set<std::string> commands;
  for (auto& k : kids) {
    commands.insert(k.cmdline.substr(k.cmdline.find(" child ")));
    EXPECT_TRUE(settles_at_idle_priority(k.pid));
  }
  const std::string id = std::to_string(engine.pid());
  EXPECT_EQ(commands, (std::set<std::string>{" child " + id + " 1 ", " child " + id + " 2 ",
                                             " child " + id + " 3 "}));
  const std::set<int> mine = processors_of_process(getpid());
  if (alone && mine.size() > 1) {
    // Each process on the processor of its slot, set when it was started; on a machine with
    // fewer processors than processes, those left over run unpinned.
    const std::vector<int> allowed(mine.begin(), mine.end());
    const int n = int(allowed.size());
    std::vector<std::set<int>> expected;
    for (int i = 0; i <= 3; i++)
      expected.push_back(i < n ? std::set<int>{allowed[size_t(affinity_slot(i, n))]} : mine);
    EXPECT_EQ(processors_of(engine.pid()), expected);
  }

  // A second restart replaces them: new pids, the old ones reaped.
  reply_to(engine, {"setoption name Threads value 3"});
  auto again = children_of(engine.pid());
  ASSERT_EQ(again.size(), 2u);
  for (auto& k : again)
    for (auto& old : kids) EXPECT_NE(k.pid, old.pid);

  lines = reply_to(engine, {"setoption name Threads value 1"});
  EXPECT_TRUE(children_of(engine.pid()).empty());
  EXPECT_EQ(lines, Lines{"readyok"});
  EXPECT_EQ(processors_of_process(engine.pid()), mine);
  engine.send("quit");
  EXPECT_EQ(engine.wait_exit(10000), 0);
}

struct Ending {
  const char* name;
  void (*end)(EngineProcess&);
  int status;
  bool regions_left;  // a killed process cannot clean up: the next start does
};

TEST(Children, EveryEndingTakesTheChildrenAlong) {
  const Ending endings[] = {
      {"quit", [](EngineProcess& engine) { engine.send("quit"); }, 0, false},
      {"end of input", [](EngineProcess& engine) { engine.close_input(); }, 0, false},
      {"SIGTERM", [](EngineProcess& engine) { engine.signal(SIGTERM); }, 128 + SIGTERM, false},
      {"SIGKILL", [](EngineProcess& engine) { engine.signal(SIGKILL); }, 128 + SIGKILL, true},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    EngineProcess engine;
    expect_banner(engine);
    reply_to(engine, {"setoption name Threads value 3"});
    ASSERT_EQ(helpers_of(engine.pid()), 2);
    ending.end(engine);
    // The first process reaps its helpers before it ends, however long they take to die.
    EXPECT_EQ(engine.wait_exit(60000), ending.status);
    // A helper told to quit needs a moment of processor time for it: the bound is generous.
    EXPECT_TRUE(within(
        30000, [](pid_t p) { return helpers_left(p) == 0; }, engine.pid()));
    EXPECT_EQ(!regions_of(engine.pid()).empty(), ending.regions_left);
    if (ending.regions_left) {
      EngineProcess next;
      expect_banner(next);
      EXPECT_EQ(regions_of(engine.pid()), std::vector<std::string>{});
      next.send("quit");
      EXPECT_EQ(next.wait_exit(10000), 0);
    }
  }
}

// Space the shared block takes in /dev/shm (its reserved pages), -1 when it is missing.
long shared_block_space(pid_t engine) {
  struct stat st;
  const std::string path = "/dev/shm/VELK_SHARED_" + std::to_string(engine);
  return stat(path.c_str(), &st) == 0 ? long(st.st_blocks) * 512 : -1;
}

// More processes than this machine has processors: the block has room for all 64, but takes
// space in /dev/shm only for the processes that ran; a restart to one and back replaces every
// child, and quit leaves nothing behind.
TEST(Children, SixtyFourProcessesStartRestartAndLeaveNothing) {
  EngineProcess engine;
  expect_banner(engine);
  const long all_blocks = 16 + 64 * long(sizeof(ProcessBlock));
  reply_to(engine, {"setoption name Threads value 2"});
  const long few = shared_block_space(engine.pid());
  EXPECT_GT(few, 0);
  EXPECT_LT(few, all_blocks / 2);

  reply_to(engine, {"setoption name Threads value 64"});
  EXPECT_EQ(helpers_of(engine.pid()), 63);
  EXPECT_GE(shared_block_space(engine.pid()), all_blocks);
  reply_to(engine, {"setoption name Threads value 1"});
  EXPECT_TRUE(within(
      1000, [](pid_t p) { return helpers_of(p) == 0; }, engine.pid()));
  reply_to(engine, {"setoption name Threads value 64"});
  EXPECT_EQ(helpers_of(engine.pid()), 63);
  engine.send("position fen 8/8/8/4k3/8/8/8/KQ6 w - - 0 1");
  engine.send("go depth 8");
  EXPECT_TRUE(engine.wait_for("bestmove", 30000));
  engine.send("quit");
  EXPECT_EQ(engine.wait_exit(10000), 0);
  EXPECT_TRUE(within(
      2000, [](pid_t p) { return helpers_of(p) == 0; }, engine.pid()));
  EXPECT_EQ(regions_of(engine.pid()), std::vector<std::string>{});
}

TEST(Children, ChildStartedByHandWithoutRegionsGivesUpWithOneLine) {
  // Our own pid is a running process that has no regions.
  EngineProcess child({"child", std::to_string(getpid()), "2"});
  EXPECT_EQ(child.wait_exit(10000), 1);
  EXPECT_TRUE(child.drain(100).empty());
}

// After "ucinewgame" the first process counts its dates from the start again; a helper that kept
// the later date of the earlier searches would store entries that outrank every entry of the
// first process. Every entry of the new search carries one date.
TEST(Children, HelpersStoreWithTheOwnersDateAfterUcinewgame) {
  EngineProcess engine;
  expect_banner(engine);
  reply_to(engine, {"setoption name Threads value 2"});
  ASSERT_EQ(children_of(engine.pid()).size(), 1u);
  const char* const fens[] = {
      "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP1B1PPP/R2QKB1R w KQ - 4 8",
      "r2q1rk1/pp1nbppp/2p1pn2/3p4/2PP4/1PN1PN2/P4PPP/R1BQKB1R w KQ - 1 9",
  };
  for (int i = 0; i < 6; i++) {  // the dates of the first game climb well past the second's
    engine.send(std::string("position fen ") + fens[i & 1]);
    engine.send("go depth 10");
    ASSERT_TRUE(engine.wait_for("bestmove", 60000));
  }
  const std::string id = std::to_string(engine.pid());
  const i64 entries = 1048576;  // Hash 16
  auto* table = static_cast<HashEntry*>(
      platform::shm_open_existing(("VELK_HASH_" + id).c_str(), size_t(entries) * 16));
  auto* block = static_cast<SharedBlock*>(
      platform::shm_open_existing(("VELK_SHARED_" + id).c_str(), sizeof(SharedBlock)));
  ASSERT_TRUE(table && block);
  // A helper at idle priority on a busy processor may still be finishing the move it was told to
  // drop; its last few stores would land after the clearing with that search's date.
  const i32& helper_active = block->process[1].active;
  for (int i = 0; i < 3000 && __atomic_load_n(&helper_active, __ATOMIC_ACQUIRE); i++) usleep(10000);
  const bool idle = __atomic_load_n(&helper_active, __ATOMIC_ACQUIRE) == 0;
  platform::shm_unmap(block, sizeof(SharedBlock));
  if (!idle) GTEST_SKIP() << "the helper got no processor time to finish its move";
  reply_to(engine, {"ucinewgame"});
  engine.send(std::string("position fen ") + fens[0]);
  engine.send("go depth 12");
  ASSERT_TRUE(engine.wait_for("bestmove", 60000));

  std::set<int> dates;
  for (i64 i = 0; i < entries; i++)
    if (table[i].low_depth || table[i].high_depth) dates.insert(table[i].date);
  platform::shm_unmap(table, size_t(entries) * 16);
  engine.send("quit");
  EXPECT_EQ(engine.wait_exit(10000), 0);
  EXPECT_EQ(dates.size(), 1u) << "first " << *dates.begin() << ", last " << *dates.rbegin();
}

// Whatever main hash the first process got, a new child learns its real entry count: 1 MiB up to
// 65536 MiB, whose counts 2^31 and 2^32 do not fit the header's 32-bit field as plain numbers.
TEST(Children, HeaderGivesEveryHashSize) {
  SharedBlock* const saved = shared_state.block;
  auto* block = static_cast<SharedBlock*>(calloc(1, sizeof(SharedBlock)));
  shared_state.block = block;
  for (int log2 = 16; log2 <= 32; log2++) {
    write_shared_header(i64(1) << log2, 3);
    EXPECT_EQ(header_hash_entries(), i64(1) << log2) << (i64(1) << (log2 - 16)) << " MiB";
    EXPECT_EQ(block->process_count, 3);
  }
  shared_state.block = saved;
  free(block);
}

// In a small /dev/shm the main hash falls back to a smaller size; the children open that one
// instead of the size asked for, and stay to help.
TEST(Children, ReducedHashReachesTheChildren) {
  if (!private_shm_supported()) GTEST_SKIP() << "no private mount namespace here";
  EngineProcess engine = engine_in_private_shm(80);
  expect_banner(engine);
  Lines lines =
      reply_to(engine, {"setoption name Hash value 64", "setoption name Threads value 3"});
  EXPECT_NE(std::find(lines.begin(), lines.end(), "info string hash size reduced to 32 MB"),
            lines.end());
  engine.send("position startpos moves e2e4 e7e5 g1f3 b8c6");
  engine.send("go depth 12");
  ASSERT_TRUE(engine.wait_for("bestmove", 60000));
  // A helper of a restart may still be on its way up on a loaded machine (an instrumented build
  // starts slowly): wait for both rather than count once.
  for (int waited = 0; helpers_of(engine.pid()) != 2 && waited < 20000; waited += 50)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(helpers_of(engine.pid()), 2);
  engine.send("quit");
  EXPECT_EQ(engine.wait_exit(10000), 0);
}

// The processes an engine started here begins with.
int default_processes() {
  int cpus[1024];
  const int n = platform::allowed_cpus(cpus, 1024);
  return default_process_count(n, platform::cpu_features().ht_capable &&
                                      platform::cores_share_threads());
}

// The megabytes of a /dev/shm that holds the engine's fixed regions (the PV hash, the material
// and attack tables and the shared block's header: about 24.5 MB; the blocks of the processes it
// starts with, 0.74 MB each) with room for half of its 16 MB main hash but not all of it.
int megabytes_for_half_the_hash() {
  const size_t blocks = size_t(default_processes()) * sizeof(ProcessBlock);
  return 38 + int((blocks + (1 << 20) - 1) >> 20);
}

// A /dev/shm too small for the regions, or none at all: the engine still starts and plays, with
// a smaller main hash while the fixed regions fit, and otherwise as one process with its tables
// in its own memory. Either way one line says so.
TEST(Children, SmallOrMissingSharedMemoryStillGivesAnEngine) {
  if (!private_shm_supported()) GTEST_SKIP() << "no private mount namespace here";
  struct Case {
    int megabytes;  // 0: read-only, nothing can be created
    const char* line;
    int helpers;  // with Threads 3
  };
  const char* const alone =
      "info string no room in shared memory: one process with a 16 MB hash in its own memory";
  const Case cases[] = {
      {megabytes_for_half_the_hash(), "info string hash size reduced to 8 MB", 2},
      {24, alone, 0},
      {0, alone, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.megabytes);
    EngineProcess engine = engine_in_private_shm(c.megabytes);
    std::string line;
    ASSERT_TRUE(engine.read_line(line, 10000));
    EXPECT_EQ(line, c.line);
    expect_banner(engine);
    Lines lines = reply_to(engine, {"uci"});
    EXPECT_NE(std::find(lines.begin(), lines.end(), "uciok"), lines.end());
    reply_to(engine, {"setoption name Threads value 3"});
    engine.send("position startpos moves d2d4");
    engine.send("go depth 8");
    EXPECT_TRUE(engine.wait_for("bestmove", 30000));
    EXPECT_EQ(helpers_of(engine.pid()), c.helpers);
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(10000), 0);
  }
}

// A Threads raise that /dev/shm has no room for keeps the processes whose blocks it has, and
// says so.
TEST(Children, ThreadsBeyondTheRoomInSharedMemoryKeepTheProcessesThatFit) {
  if (!private_shm_supported()) GTEST_SKIP() << "no private mount namespace here";
  EngineProcess engine = engine_in_private_shm(megabytes_for_half_the_hash());
  std::string line;
  ASSERT_TRUE(engine.read_line(line, 10000));
  EXPECT_EQ(line, "info string hash size reduced to 8 MB");
  expect_banner(engine);
  const int running = helpers_of(engine.pid()) + 1;
  Lines lines = reply_to(engine, {"setoption name Threads value 64"});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "info string no room in shared memory for 64 processes: " + std::to_string(running));
  EXPECT_EQ(helpers_of(engine.pid()), running - 1);
  engine.send("position startpos");
  engine.send("go depth 8");
  EXPECT_TRUE(engine.wait_for("bestmove", 30000));
  engine.send("quit");
  EXPECT_EQ(engine.wait_exit(10000), 0);
}

// A shell command that writes `text` (printf escapes) to `path` in a tmpfs mounted there before.
std::string fake_file(const std::string& path, const std::string& text) {
  return "mkdir -p " + path.substr(0, path.rfind('/')) + " && printf '" + text + "' > " + path;
}

// A private main hash is zeroed, so all of it becomes resident: it takes at most half of the
// physical memory available, as /proc/meminfo and the memory limits of the engine's control
// group leave it. Here both are made up: /proc/meminfo and /proc/<engine>/cgroup are covered by
// files of a tmpfs mounted over /sys/fs/cgroup, which holds the made-up groups as well.
TEST(Children, PrivateHashTakesAtMostHalfTheAvailableMemory) {
  if (!private_shm_supported()) GTEST_SKIP() << "no private mount namespace here";
  const std::string root = "/sys/fs/cgroup", v1 = root + "/memory";
  struct Case {
    const char* what;
    int available_kib;   // MemAvailable
    const char* cgroup;  // the engine's /proc/self/cgroup
    std::vector<std::pair<std::string, std::string>> files;
    int megabytes;
  };
  const Case cases[] = {
      {"100 MiB available", 102400, "0::/\\n", {}, 32},
      {"v2: the parent's limit, less its use",
       1048576,
       "0::/a/b\\n",
       {{root + "/a/memory.max", "314572800"},  // 300 MiB
        {root + "/a/memory.current", "104857600"},
        {root + "/a/b/memory.max", "max"},
        {root + "/a/b/memory.current", "0"}},
       64},
      {"v1: the group's limit, less its use",
       1048576,
       "4:cpu,memory:/grp\\n0::/\\n",
       {{v1 + "/grp/memory.limit_in_bytes", "100663296"},  // 96 MiB
        {v1 + "/grp/memory.usage_in_bytes", "16777216"}},
       32},
      {"v1 in a container: its group mounted as the root",
       1048576,
       "4:memory:/docker/x\\n",
       {{v1 + "/memory.limit_in_bytes", "41943040"}, {v1 + "/memory.usage_in_bytes", "0"}},
       16},
      // No room is the smallest table, not no limit; the cache the group can drop is room.
      {"v1: at its limit",
       1048576,
       "4:memory:/grp\n",
       {{v1 + "/grp/memory.limit_in_bytes", "104857600"},
        {v1 + "/grp/memory.usage_in_bytes", "104857600"}},
       1},
      {"v1: one byte under its limit, most of the use inactive cache",
       1048576,
       "4:memory:/grp\n",
       {{v1 + "/grp/memory.limit_in_bytes", "314572801"},
        {v1 + "/grp/memory.usage_in_bytes", "314572800"},
        {v1 + "/grp/memory.stat", "inactive_file 0\ntotal_inactive_file 209715200\n"}},
       64},
      {"v2: over its limit",
       1048576,
       "0::/a\n",
       {{root + "/a/memory.max", "104857600"}, {root + "/a/memory.current", "115343360"}},
       1},
      {"MemAvailable 0", 0, "0::/\n", {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string setup =
        "mount -t tmpfs velk_test " + root + " && " +
        fake_file(root + "/fake/meminfo", "MemTotal: 16777216 kB\\nMemAvailable: " +
                                              std::to_string(c.available_kib) + " kB\\n") +
        " && mount --bind " + root + "/fake/meminfo /proc/meminfo && " +
        fake_file(root + "/fake/cgroup", c.cgroup) + " && mount --bind " + root +
        "/fake/cgroup /proc/$$/cgroup";
    for (auto& [path, text] : c.files) setup += " && " + fake_file(path, text);
    EngineProcess engine = engine_in_private_shm(0, setup);
    std::string line;
    ASSERT_TRUE(engine.read_line(line, 10000));  // the default hash's line
    expect_banner(engine);
    const Lines lines = reply_to(engine, {"setoption name Hash value 65536"});
    EXPECT_EQ(lines.front(), "info string no room in shared memory: one process with a " +
                                 std::to_string(c.megabytes) + " MB hash in its own memory");
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(10000), 0);
  }
}

}  // namespace
