// Which processors an engine's processes are pinned to: slots among the processors left to it,
// other engines' pins avoided, and never two processes pinned to one processor.
#include <gtest/gtest.h>
#include <sched.h>

#include <set>
#include <string>
#include <vector>

#include "frontend/startup.hpp"
#include "support/engine_process.hpp"
#include "support/processes.hpp"

namespace {

using Sets = std::vector<std::set<int>>;

TEST(Pinning, AffinitySlots) {
  struct Case {
    int cpus;
    std::vector<int> slots;
  };
  const Case cases[] = {
      {8, {0, 2, 4, 6, 1, 3, 5, 7}},
      {5, {0, 1, 2, 3, 4}},
      {1, {0}},
      {16, {0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15}},
  };
  for (const Case& c : cases)
    for (int i = 0; i < int(c.slots.size()); i++)
      EXPECT_EQ(affinity_slot(i, c.cpus), c.slots[size_t(i)])
          << c.cpus << " processors, index " << i;
}

TEST(Pinning, FreeProcessorsKeepTheirOrder) {
  struct Case {
    std::vector<int> allowed, busy, free;
  };
  const Case cases[] = {
      {{0, 1, 2, 3}, {}, {0, 1, 2, 3}},
      {{0, 1, 2, 3, 4, 5}, {0, 2, 2, 9}, {1, 3, 4, 5}},  // repeated and foreign processors
      {{4, 6, 8}, {4, 6, 8}, {}},
  };
  for (const Case& c : cases) {
    std::vector<int> out(c.allowed.size() + 1, -1);
    const int n = free_processors(c.allowed.data(), int(c.allowed.size()), c.busy.data(),
                                  int(c.busy.size()), out.data());
    out.resize(size_t(n));
    EXPECT_EQ(out, c.free);
  }
}

// Restricts this process, and so the engines it starts until restore(), to its first `count`
// allowed processors (or all of them when it has fewer).
class FirstProcessors {
 public:
  explicit FirstProcessors(size_t count) {
    sched_getaffinity(0, sizeof saved_, &saved_);
    for (int c = 0; c < CPU_SETSIZE && list.size() < count; c++)
      if (CPU_ISSET(c, &saved_)) list.push_back(c);
    cpu_set_t some;
    CPU_ZERO(&some);
    for (int c : list) CPU_SET(c, &some);
    sched_setaffinity(0, sizeof some, &some);
  }
  ~FirstProcessors() { restore(); }
  void restore() { sched_setaffinity(0, sizeof saved_, &saved_); }
  std::vector<int> list;

 private:
  cpu_set_t saved_;
};

// Two engines on one machine (four processors here): the second pins its processes only to the
// processors the first has not pinned, and those for which none is left run unpinned; the
// first, alone, pins as a lone engine does. Both run out of sight of any other engine.
TEST(Pinning, EnginesOnOneMachinePinToDifferentProcessors) {
  if (!private_shm_supported()) GTEST_SKIP() << "no private mount namespace here";
  FirstProcessors four(4);
  const std::vector<int> p = four.list;  // the processors the engines get
  if (p.size() < 4) GTEST_SKIP() << "fewer than four processors";
  EngineProcess first = engine_in_private_shm(256);
  expect_banner(first);
  reply_to(first, {"setoption name Threads value 2"});
  EngineProcess second = engine_beside(first.pid());
  four.restore();
  expect_banner(second);
  const std::set<int> all(p.begin(), p.end());

  EXPECT_EQ(processors_of(first.pid()), (Sets{{p[0]}, {p[2]}}));  // slots 0 and 2 of four
  reply_to(second, {"setoption name Threads value 2"});
  EXPECT_EQ(processors_of(second.pid()), (Sets{{p[1]}, {p[3]}}));
  reply_to(second, {"setoption name Threads value 4"});  // more processes than free processors
  EXPECT_EQ(processors_of(second.pid()), (Sets{{p[1]}, {p[3]}, all, all}));
  reply_to(first, {"setoption name Threads value 3"});  // a restart looks again
  EXPECT_EQ(processors_of(first.pid()), (Sets{{p[0]}, {p[2]}, all}));

  // An engine that runs unpinned leaves the processors to the others; with none left, the next
  // one pins nothing.
  reply_to(second, {"setoption name Threads value 1"});
  EXPECT_EQ(processors_of(second.pid()), (Sets{all}));
  reply_to(first, {"setoption name Threads value 4"});
  EXPECT_EQ(processors_of(first.pid()), (Sets{{p[0]}, {p[2]}, {p[1]}, {p[3]}}));
  reply_to(second, {"setoption name Threads value 2"});
  EXPECT_EQ(processors_of(second.pid()), (Sets{all, all}));

  for (EngineProcess* e : {&first, &second}) {
    e->send("quit");
    EXPECT_EQ(e->wait_exit(10000), 0);
  }
}

}  // namespace
