/*
 * Writes straight to the descriptor until everything is out.
 */
#include <unistd.h>

#include <cerrno>

#include "platform/output_sink.hpp"

namespace platform::output_sink {

void write_all(const char* text, size_t size) {
  while (size > 0) {
    const ssize_t written = write(STDOUT_FILENO, text, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A write may be partial: after 100 of 300 bytes, 200 remain.
    text += written;
    size -= size_t(written);
  }
}

}  // namespace platform::output_sink
