#include "platform/processor_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/clock.hpp"
#include "platform/posix/lock_file.hpp"

namespace platform {

namespace {

// Beside the regions, so that the engines that can see each other's regions share it. Its name
// ends in no process id, so the clean-up of stale regions leaves it alone.
constexpr char LOCK_PATH[] = "/dev/shm/VELK_PROCESSOR_LOCK";

struct ProcessorLock {
  int fd;  // open while held, -1 otherwise
};
ProcessorLock processor_lock{-1};

// The existing file, if it is a regular one; `missing` says whether there is nothing at the name.
// O_NONBLOCK keeps a FIFO from waiting for a writer and O_NOFOLLOW refuses a symbolic link; what
// did open is then looked at before it is used. Whose file it is does not matter: the lock is
// shared by the engines of all users, and nothing but flock is ever done with it.
int open_existing(const char* path, bool* missing) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  *missing = fd < 0 && errno == ENOENT;
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// Any user's engine must be able to take the lock another user's engine made, so the file is
// made readable by all; flock needs no more than read access. It is opened before it is
// created: in a sticky folder an O_CREAT open of another user's file may be refused. O_EXCL
// makes the file itself or fails, whatever sits at the name.
int open_lock_file(const char* path) {
  bool missing;
  int fd = open_existing(path, &missing);
  if (!missing) return fd;
  fd = open(path, O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0444);
  if (fd >= 0) {
    fchmod(fd, 0444);  // whatever the umask took away
    return fd;
  }
  return errno == EEXIST ? open_existing(path, &missing) : -1;
}

bool lock_processors(int wait_ms) {
  if (processor_lock.fd >= 0) return true;
  const int fd = open_lock_file(LOCK_PATH);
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
