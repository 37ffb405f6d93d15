/*
 * Keeps the log's descriptor, -1 while none is open, when append and close do nothing.
 */
#include "platform/log_file.hpp"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include "platform/posix/write_all.hpp"

namespace platform::log_file {

namespace {
int log_fd = -1;
}

// Replaces log_fd without closing it, so close() must come first.
bool open(const char* path) {
  log_fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  return log_fd >= 0;
}

void append(const char* text, size_t size) {
  if (log_fd >= 0) posix::write_all(log_fd, text, size);
}

void close() {
  if (log_fd >= 0) ::close(log_fd);
  log_fd = -1;
}

uint32_t time_of_day_ms() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  // At most 86399999, which fits 32 bits.
  return uint32_t((uint64_t(ts.tv_sec) % 86400) * 1000 + uint64_t(ts.tv_nsec) / 1000000);
}

}  // namespace platform::log_file
