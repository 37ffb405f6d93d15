#include "platform/processor_lock.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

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

}  // namespace
