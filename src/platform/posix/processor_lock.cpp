#include "platform/processor_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/clock.hpp"

namespace platform {

namespace {

// Beside the regions, so that the engines that can see each other's regions share it. Its name
// ends in no process id, so the clean-up of stale regions leaves it alone.
constexpr char LOCK_PATH[] = "/dev/shm/VELK_PROCESSOR_LOCK";

struct ProcessorLock {
  int fd;  // open while held, -1 otherwise
};
ProcessorLock processor_lock{-1};

// Any user's engine must be able to take the lock another user's engine made, so the file is
// made readable by all; flock needs no more than read access. It is opened before it is
// created: in a sticky folder an O_CREAT open of another user's file may be refused.
int open_lock_file() {
  int fd = open(LOCK_PATH, O_RDONLY | O_CLOEXEC);
  if (fd >= 0 || errno != ENOENT) return fd;
  fd = open(LOCK_PATH, O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
  if (fd >= 0) {
    fchmod(fd, 0444);  // whatever the umask took away
    return fd;
  }
  return errno == EEXIST ? open(LOCK_PATH, O_RDONLY | O_CLOEXEC) : -1;
}

}  // namespace

bool lock_processors(int wait_ms) {
  if (processor_lock.fd >= 0) return true;
  const int fd = open_lock_file();
  if (fd < 0) return false;
  const uint64_t start = now_ms();
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      processor_lock.fd = fd;
      return true;
    }
    if ((errno != EWOULDBLOCK && errno != EINTR) || now_ms() - start >= uint64_t(wait_ms)) {
      close(fd);
      return false;
    }
    sleep_ms(1);
  }
}

void unlock_processors() {
  if (processor_lock.fd < 0) return;
  close(processor_lock.fd);  // which releases the lock
  processor_lock.fd = -1;
}

}  // namespace platform
