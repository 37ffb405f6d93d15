#include "platform/output.hpp"

#include <io.h>
#include <windows.h>

#include <cstdarg>
#include <cstdio>

namespace platform {

namespace {
HANDLE output_handle = nullptr;  // nullptr: standard output
}

// WriteFile writes the bytes as they are: lines end in "\n" alone, as on every system.
void say(const char* format, ...) {
  char text[16384];
  va_list args;
  va_start(args, format);
  int length = vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (length < 0) return;
  DWORD left = DWORD(size_t(length) < sizeof text ? size_t(length) : sizeof text - 1);
  HANDLE h = output_handle ? output_handle : GetStdHandle(STD_OUTPUT_HANDLE);
  const char* p = text;
  while (left > 0) {
    DWORD written = 0;
    if (!WriteFile(h, p, left, &written, nullptr) || written == 0)
      return;  // the reader is gone; end of input will end us
    p += written;
    left -= written;
  }
}

void set_output_fd(int fd) {
  output_handle = fd < 0 ? nullptr : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (output_handle == INVALID_HANDLE_VALUE) output_handle = nullptr;
}

}  // namespace platform
