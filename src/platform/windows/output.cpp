#include <windows.h>

#include "platform/output_sink.hpp"

namespace platform::output_sink {

// WriteFile writes the bytes as they are: lines end in "\n" alone, as on every system.
void write_all(const char* text, size_t size) {
  HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(h, text, DWORD(size), &written, nullptr) || written == 0) return;
    text += written;
    size -= written;
  }
}

}  // namespace platform::output_sink
