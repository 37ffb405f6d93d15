// Which processors an engine's processes are pinned to: slots among the processors left to it,
// other engines' pins avoided, and never two processes pinned to one processor.
#include <gtest/gtest.h>
#include <sched.h>

#include <map>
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

  for (EngineProcess* engine : {&first, &second}) {
    engine->send("quit");
    EXPECT_EQ(engine->wait_exit(10000), 0);
  }
}

// The processes of both engines that are pinned to one processor, by processor.
std::map<int, int> pins_of(pid_t a, pid_t b) {
  std::map<int, int> pins;
  for (pid_t engine : {a, b})
    for (const std::set<int>& cpus : processors_of(engine))
      if (cpus.size() == 1) pins[*cpus.begin()]++;
  return pins;
}

void expect_one_process_per_pinned_processor(pid_t a, pid_t b) {
  const std::map<int, int> pins = pins_of(a, b);
  EXPECT_FALSE(pins.empty());  // the engine that chose first had processors to pin to
  for (auto [cpu, processes] : pins) EXPECT_EQ(processes, 1) << "processor " << cpu;
}

// Match runners start both engines of a game within milliseconds and send both the same options:
// an engine must not choose its processors while the other has chosen but not yet pinned.
TEST(Pinning, EnginesStartedTogetherPinToDifferentProcessors) {
  if (!private_shm_supported()) GTEST_SKIP() << "no private mount namespace here";
  for (int round = 0; round < 4; round++) {
    SCOPED_TRACE(round);
    EngineProcess space = private_shm_namespace(256);
    ASSERT_TRUE(space.wait_for("mounted", 10000));
    FirstProcessors some(4);
    if (some.list.size() < 2) GTEST_SKIP() << "one processor";
    StartGate gate;
    EngineProcess a = engine_beside(space.pid(), &gate);
    EngineProcess b = engine_beside(space.pid(), &gate);
    some.restore();
    gate.open();
    expect_banner(a);
    expect_banner(b);
    expect_one_process_per_pinned_processor(a.pid(), b.pid());

    // A restart and a quit reap the old helpers, which at idle priority on a busy machine may
    // take seconds to finish dying: the waits are for the replies, bounded generously.
    a.send("setoption name Threads value 2");
    b.send("setoption name Threads value 2");
    reply_to(a, {}, 60000);
    reply_to(b, {}, 60000);
    expect_one_process_per_pinned_processor(a.pid(), b.pid());
    for (EngineProcess* engine : {&a, &b}) {
      engine->send("quit");
      EXPECT_EQ(engine->wait_exit(60000), 0);
    }
  }
}

}  // namespace
