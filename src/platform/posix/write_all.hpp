// Writing a whole buffer to a descriptor: a write may take only part of it or be interrupted.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace platform::posix {

// Writes `size` bytes of `text` to `fd`, going on after partial writes and interruptions, and
// gives up quietly on any other error (there is nobody to tell).
inline void write_all(int fd, const char* text, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, text, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text += written;
    size -= size_t(written);
  }
}

}  // namespace platform::posix
