/*
 * Reads the clock and sleeps in whole milliseconds.
 */
#include "platform/clock.hpp"

#include <time.h>

#include <cerrno>

namespace platform {

uint64_t now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

void sleep_ms(int ms) {
  timespec ts{ms / 1000, long(ms % 1000) * 1000000};
  // nanosleep puts the unslept time back into ts, so a signal does not restart the wait.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace platform
