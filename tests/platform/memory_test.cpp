// The memory query on made-up /proc and cgroup files.
#include "platform/memory.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/memory_files.hpp"

namespace {

// Writes made-up /proc and /sys files into a temporary folder and compares the memory query's
// answer with the bytes worked out by hand for them. Each table row pairs a list of paths and
// texts with an expected amount; the fixture lays the files out under a new root and hands that
// root to the query. The expected amount is the smallest of what the system has available and what
// each control group on the path has left. The last test asks the running system instead, where no
// exact figure can be expected.
constexpr uint64_t MiB = uint64_t(1) << 20;

using Files = std::vector<std::pair<std::string, std::string>>;  // path below the root, text

// MemAvailable is in kB: 3000 becomes 3072000 kB, which the query must return as 3000 * MiB bytes.
// MemFree stays at 500 MiB, a value no row expects, so reading the wrong field shows up.
std::string meminfo(uint64_t available_mib) {
  return "MemTotal:       16384000 kB\nMemFree:          512000 kB\nMemAvailable:   " +
         std::to_string(available_mib * 1024) + " kB\nBuffers:           1000 kB\n";
}
std::string bytes(uint64_t n) { return std::to_string(n) + "\n"; }

class MemoryFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array, and root is
    // copied from it only afterwards.
    char pattern[] = "/tmp/velk-memory-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
  }
  void TearDown() override {
    const std::string command = "rm -rf '" + root + "'";
    EXPECT_EQ(system(command.c_str()), 0);
  }
  // A fresh tree of `files` under a folder of its own, and what the query reads there.
  uint64_t available_with(const Files& files) {
    // The counter keeps rows apart: the row on the parent's limit has no memory.stat and would
    // otherwise pick up the 600 MiB of inactive cache an earlier row wrote.
    const std::string tree = root + "/" + std::to_string(trees++);
    mkdir(tree.c_str(), 0755);
    for (const auto& [path, text] : files) {
      const std::string full = tree + path;
      // Starts at the path's leading slash, whose folder already exists. For /proc/self/cgroup it
      // makes proc, then proc/self; the last name has no slash after it and is left to the file.
      // mkdir fails harmlessly on folders that earlier files of the row made.
      for (size_t slash = tree.size(); (slash = full.find('/', slash + 1)) != std::string::npos;)
        mkdir(full.substr(0, slash).c_str(), 0755);
      // The temporary stream closes at the end of the statement, so the text is on file before the
      // query reads it.
      std::ofstream(full) << text;
    }
    return platform::available_memory_under(tree.c_str());
  }
  std::string root;
  int trees = 0;
};

const char* const V2 = "/sys/fs/cgroup/user.slice/velk.scope";
const char* const V1 = "/sys/fs/cgroup/memory/user.slice";

std::string v2(const char* file) { return std::string(V2) + "/" + file; }
std::string v1(const char* file) { return std::string(V1) + "/" + file; }

// A group's room is its limit less what it holds, where the inactive file cache counts as
// free; no room is 0, not "no limit".
TEST_F(MemoryFiles, TheLimitOfTheControlGroupLessWhatItHolds) {
  const std::string v2_self = "0::/user.slice/velk.scope\n";
  // The memory controller stands on the second line, so reading only the first one does not find
  // it.
  const std::string v1_self = "5:cpu,cpuacct:/user.slice\n4:memory:/user.slice\n";
  struct Case {
    const char* what;
    Files files;
    uint64_t available;
  };
  // With v2 and usage + 1, 1 byte is left and inactive_file adds 629145600 bytes, giving 600 MiB +
  // 1; file and active_file must not count. Under the tighter parent, the group leaves 1100 MiB
  // and the parent 300 MiB, so 300 wins.
  const Case cases[] = {
      {"no control group file", {{"/proc/meminfo", meminfo(3000)}}, 3000 * MiB},
      {"v2, no limit",
       {{"/proc/meminfo", meminfo(3000)},
        {"/proc/self/cgroup", v2_self},
        {v2("memory.max"), "max\n"},
        {v2("memory.current"), bytes(900 * MiB)}},
       3000 * MiB},
      {"v2, limit far above",
       {{"/proc/meminfo", meminfo(3000)},
        {"/proc/self/cgroup", v2_self},
        {v2("memory.max"), bytes(64000 * MiB)},
        {v2("memory.current"), bytes(900 * MiB)}},
       3000 * MiB},
      {"v2, limit = usage",
       {{"/proc/meminfo", meminfo(3000)},
        {"/proc/self/cgroup", v2_self},
        {v2("memory.max"), bytes(900 * MiB)},
        {v2("memory.current"), bytes(900 * MiB)}},
       0},
      {"v2, limit < usage",
       {{"/proc/meminfo", meminfo(3000)},
        {"/proc/self/cgroup", v2_self},
        {v2("memory.max"), bytes(800 * MiB)},
        {v2("memory.current"), bytes(900 * MiB)}},
       0},
      {"v2, limit = usage + 1, the cache reclaimable",
       {{"/proc/meminfo", meminfo(3000)},
        {"/proc/self/cgroup", v2_self},
        {v2("memory.max"), bytes(900 * MiB + 1)},
        {v2("memory.current"), bytes(900 * MiB)},
        {v2("memory.stat"),
         "anon 104857600\nfile 838860800\nactive_file 209715200\n"
         "inactive_file 629145600\n"}},
       600 * MiB + 1},
      {"v2, the parent's limit is the tighter",
       {{"/proc/meminfo", meminfo(3000)},
        {"/proc/self/cgroup", v2_self},
        {v2("memory.max"), bytes(2000 * MiB)},
        {v2("memory.current"), bytes(900 * MiB)},
        {"/sys/fs/cgroup/user.slice/memory.max", bytes(1500 * MiB)},
        {"/sys/fs/cgroup/user.slice/memory.current", bytes(1200 * MiB)}},
       300 * MiB},
      {"v1, limit = usage",
       {{"/proc/meminfo", meminfo(3000)},
        {"/proc/self/cgroup", v1_self},
        {v1("memory.limit_in_bytes"), bytes(1024 * MiB)},
        {v1("memory.usage_in_bytes"), bytes(1024 * MiB)}},
       0},
      // The group's own inactive_file leaves out its children's cache that usage counts.
      {"v1, limit = usage + 1, the cache reclaimable",
       {{"/proc/meminfo", meminfo(3000)},
        {"/proc/self/cgroup", v1_self},
        {v1("memory.limit_in_bytes"), bytes(1024 * MiB + 1)},
        {v1("memory.usage_in_bytes"), bytes(1024 * MiB)},
        {v1("memory.stat"),
         "cache 943718400\ninactive_file 104857600\n"
         "hierarchical_memory_limit 1073741825\n"
         "total_cache 943718400\ntotal_inactive_file 734003200\n"}},
       700 * MiB + 1},
      {"v1, no limit",
       {{"/proc/meminfo", meminfo(3000)},
        {"/proc/self/cgroup", v1_self},
        {v1("memory.limit_in_bytes"), bytes(9223372036854771712ull)},
        {v1("memory.usage_in_bytes"), bytes(1024 * MiB)}},
       3000 * MiB},
      {"MemAvailable 0",
       {{"/proc/meminfo", meminfo(0)}, {"/proc/self/cgroup", v2_self}, {v2("memory.max"), "max\n"}},
       0},
      {"the system has less than the limit leaves",
       {{"/proc/meminfo", meminfo(200)},
        {"/proc/self/cgroup", v2_self},
        {v2("memory.max"), bytes(2000 * MiB)},
        {v2("memory.current"), bytes(900 * MiB)}},
       200 * MiB},
  };
  for (const Case& c : cases) EXPECT_EQ(available_with(c.files), c.available) << c.what;
}

TEST(Memory, ThisSystemSaysSomething) {
  const uint64_t available = platform::available_memory();
  EXPECT_GT(available, 0u);
  // Checked apart from zero, because the value for an unknown amount need not be 0.
  EXPECT_NE(available, platform::MEMORY_UNKNOWN);
}

}  // namespace
