#include "platform/output.hpp"

#include <windows.h>

#include <cstdarg>
#include <cstdio>

namespace platform {

// WriteFile writes the bytes as they are: lines end in "\n" alone, as on every system.
void say(const char* format, ...) {
  char text[16384];
  va_list args;
  va_start(args, format);
  int length = vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (length < 0) return;
  DWORD left = DWORD(size_t(length) < sizeof text ? size_t(length) : sizeof text - 1);
  HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
  const char* p = text;
  while (left > 0) {
    DWORD written = 0;
    if (!WriteFile(h, p, left, &written, nullptr) || written == 0)
      return;  // the reader is gone; end of input will end us
    p += written;
    left -= written;
  }
}

}  // namespace platform
