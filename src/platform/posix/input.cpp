/*
 * Reading, polling and the terminal test share one descriptor, which select replaces without
 * closing the old one.
 */
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/input_source.hpp"

namespace platform::input_source {

namespace {
int input_fd = 0;
}

void select(int fd) { input_fd = fd; }

size_t read(char* buffer, size_t capacity) {
  for (;;) {
    ssize_t n = ::read(input_fd, buffer, capacity);
    if (n > 0) return size_t(n);
    if (n < 0 && errno == EINTR) continue;
    return 0;
  }
}

bool ready() {
  pollfd p{input_fd, POLLIN, 0};
  // A hang-up or error counts as ready, because read then returns without blocking.
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR));
}

bool is_console() { return isatty(input_fd) != 0; }

}  // namespace platform::input_source
