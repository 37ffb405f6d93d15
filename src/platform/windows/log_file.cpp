#include "platform/log_file.hpp"

#include <windows.h>

namespace platform::log_file {

namespace {
HANDLE log_handle = INVALID_HANDLE_VALUE;
}

// Appending access: every write lands at the end, as O_APPEND does. The handle is not
// inherited by the children.
bool open(const char* path) {
  log_handle = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return log_handle != INVALID_HANDLE_VALUE;
}

void append(const char* text, size_t size) {
  while (size > 0 && log_handle != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    if (!WriteFile(log_handle, text, DWORD(size), &written, nullptr) || written == 0) return;
    text += written;
    size -= written;
  }
}

void close() {
  if (log_handle != INVALID_HANDLE_VALUE) CloseHandle(log_handle);
  log_handle = INVALID_HANDLE_VALUE;
}

uint32_t time_of_day_ms() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);  // 100 ns since 1601-01-01 (a midnight), UTC
  const ULONGLONG ticks = (ULONGLONG(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return uint32_t(ticks / 10000 % 86400000);
}

}  // namespace platform::log_file
