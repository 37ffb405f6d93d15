#include "platform/processor_lock.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/posix/lock_file.hpp"
#include "support/engine_process.hpp"

namespace {

long elapsed_ms(std::chrono::steady_clock::time_point since) {
  return long(std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - since)
                  .count());
}

// This process in a mount namespace of its own with a fresh /dev/shm, where no engine of this
// machine meets the lock it takes. Called in a death-test child: ends it when that fails.
void private_dev_shm(unsigned long flags) {
  if (unshare(CLONE_NEWNS) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("velk_test", "/dev/shm", "tmpfs", flags, "size=1m") != 0) {
    fprintf(stderr, "no private /dev/shm\n");
    _exit(2);
  }
}

int check(bool ok, const char* what) {
  if (!ok) fprintf(stderr, "failed: %s\n", what);
  return ok ? 0 : 1;
}

// Held by another process, the lock is waited for as long as asked and no longer; the holder's
// end hands it on, even when it ends without releasing it.
void lock_is_waited_for_and_handed_on() {
  private_dev_shm(0);
  int ready[2];
  if (pipe(ready) != 0) _exit(2);
  const pid_t holder = fork();
  if (holder == 0) {
    const char taken = platform::lock_processors(0) ? 1 : 0;
    if (write(ready[1], &taken, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char taken = 0;
  if (read(ready[0], &taken, 1) != 1) _exit(2);
  int failures = check(taken == 1, "a free lock is taken at once");
  auto start = std::chrono::steady_clock::now();
  failures += check(!platform::lock_processors(200), "a held lock is refused");
  const long waited = elapsed_ms(start);
  failures += check(waited >= 190 && waited < 2000, "the wait lasts as long as asked");
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  start = std::chrono::steady_clock::now();
  failures += check(platform::lock_processors(5000), "a killed holder hands the lock on");
  failures += check(elapsed_ms(start) < 1000, "at once");
  platform::unlock_processors();
  failures += check(platform::lock_processors(0), "released, it can be taken again");
  platform::unlock_processors();
  _exit(failures);
}

// Without a place for the lock an engine goes on at once, without it.
void no_place_for_the_lock() {
  private_dev_shm(MS_RDONLY);
  const auto start = std::chrono::steady_clock::now();
  int failures = check(!platform::lock_processors(5000), "no lock in a read-only /dev/shm");
  failures += check(elapsed_ms(start) < 1000, "and no wait");
  _exit(failures);
}

TEST(ProcessorLock, WaitsAsLongAsAskedAndPassesOnWithItsHolder) {
  if (!private_shm_supported()) GTEST_SKIP() << "no private mount namespace here";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(lock_is_waited_for_and_handed_on(), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(no_place_for_the_lock(), testing::ExitedWithCode(0), "");
}

// Anyone can put something else at the lock's name in /dev/shm: only a regular file serves, and
// looking at a FIFO there must not wait for a writer. Tried in a folder of its own, so that no
// engine running on this machine meets these files.
TEST(ProcessorLock, OnlyARegularFileServesAsTheLockFile) {
  char folder[] = "/tmp/velk-lock-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = folder, lock = dir + "/lock", target = dir + "/target";

  const int made = platform::open_lock_file(lock.c_str());
  ASSERT_GE(made, 0) << "nothing there: the file is made";
  struct stat st;
  ASSERT_EQ(fstat(made, &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  close(made);
  const int again = platform::open_lock_file(lock.c_str());
  EXPECT_GE(again, 0) << "the file another engine made is used";
  close(again);
  unlink(lock.c_str());

  struct Case {
    const char* what;
    std::function<int()> make;  // puts it at `lock`, 0 when done
  };
  const Case refused[] = {
      {"a FIFO", [&] { return mkfifo(lock.c_str(), 0666); }},
      {"a folder", [&] { return mkdir(lock.c_str(), 0777); }},
      {"a link to a regular file",
       [&] {
         FILE* f = fopen(target.c_str(), "w");
         if (!f) return -1;
         fclose(f);
         return symlink(target.c_str(), lock.c_str());
       }},
      {"a link to nothing", [&] { return symlink(target.c_str(), lock.c_str()); }},
      {"a link to a device", [&] { return symlink("/dev/null", lock.c_str()); }},
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.make(), 0);
    const bool had_target = access(target.c_str(), F_OK) == 0;
    // In a child that an alarm ends should the open wait.
    EXPECT_EXIT(
        {
          alarm(5);
          _exit(platform::open_lock_file(lock.c_str()) < 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(access(target.c_str(), F_OK) == 0, had_target) << "nothing is made through a link";
    unlink(target.c_str());
    if (remove(lock.c_str()) != 0) rmdir(lock.c_str());
  }
  EXPECT_LT(platform::open_lock_file("/dev/null"), 0) << "a device";
  rmdir(folder);
}

// An engine whose /dev/shm holds a FIFO at the lock's name (in a mount namespace of its own)
// starts, with its helper processes, and plays without the lock.
TEST(ProcessorLock, AFifoAtTheLocksNameLeavesTheEngineWithoutIt) {
  if (!private_shm_supported()) GTEST_SKIP() << "no private mount namespace here";
  EngineProcess engine = engine_in_private_shm(64, "mkfifo /dev/shm/VELK_PROCESSOR_LOCK");
  engine.send("uci");
  ASSERT_TRUE(engine.wait_for("uciok", 10000));
  engine.send("setoption name Threads value 2");
  engine.send("go depth 3");
  EXPECT_TRUE(engine.wait_for("bestmove", 10000));
}

}  // namespace
