#include "platform/output.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

namespace platform {

void say(const char* format, ...) {
  char text[16384];
  va_list args;
  va_start(args, format);
  int length = vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (length < 0) return;
  size_t left = size_t(length) < sizeof text ? size_t(length) : sizeof text - 1;
  const char* p = text;
  while (left > 0) {
    ssize_t written = write(STDOUT_FILENO, p, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // the reader is gone; end of input will end us
    }
    p += written;
    left -= size_t(written);
  }
}

}  // namespace platform
