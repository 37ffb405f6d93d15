#include <io.h>
#include <windows.h>

#include "platform/input_source.hpp"

namespace platform::input_source {

namespace {

enum class Kind { unknown, console, pipe, other };

struct InputSource {
  int fd;
  HANDLE handle;
  Kind kind;
};
InputSource source;

// Finds the handle behind the descriptor and what it is. A console loses its window and mouse
// events (they would count as waiting input) and what was typed before we started.
void classify() {
  if (source.kind != Kind::unknown) return;
  source.handle = source.fd == 0 ? GetStdHandle(STD_INPUT_HANDLE)
                                 : reinterpret_cast<HANDLE>(_get_osfhandle(source.fd));
  DWORD mode = 0;
  if (GetConsoleMode(source.handle, &mode)) {
    source.kind = Kind::console;
    SetConsoleMode(source.handle, mode & ~DWORD(ENABLE_WINDOW_INPUT | ENABLE_MOUSE_INPUT));
    FlushConsoleInputBuffer(source.handle);
  } else if (GetFileType(source.handle) == FILE_TYPE_PIPE) {
    source.kind = Kind::pipe;
  } else {
    source.kind = Kind::other;
  }
}

}  // namespace

void select(int fd) {
  source.fd = fd;
  source.kind = Kind::unknown;
}

size_t read(char* buffer, size_t capacity) {
  classify();
  DWORD got = 0;
  if (!ReadFile(source.handle, buffer, DWORD(capacity), &got, nullptr)) return 0;
  return size_t(got);
}

bool ready() {
  classify();
  switch (source.kind) {
    case Kind::console: {
      DWORD events = 0;
      if (!GetNumberOfConsoleInputEvents(source.handle, &events) || events == 0) return false;
      // A read returns once a line is ended: look for the Enter among the waiting events, so
      // that a key release or a half-typed line does not stall the search in the read.
      INPUT_RECORD records[256];
      DWORD peeked = 0;
      if (!PeekConsoleInputA(source.handle, records, 256, &peeked)) return true;
      for (DWORD i = 0; i < peeked; i++)
        if (records[i].EventType == KEY_EVENT && records[i].Event.KeyEvent.bKeyDown &&
            records[i].Event.KeyEvent.uChar.AsciiChar == '\r')
          return true;
      return events > peeked;
    }
    case Kind::pipe: {
      DWORD available = 0;
      if (PeekNamedPipe(source.handle, nullptr, 0, nullptr, &available, nullptr))
        return available > 0;
      // A pipe whose writer has gone fails here, and the read then reports end of input. Under
      // wine a Unix pipe cannot be peeked at all: reading then could block the search until
      // the next line, so such a pipe only counts as waiting once the search is over.
      return GetLastError() != ERROR_NOT_SUPPORTED;
    }
    default:
      return true;  // a file never blocks
  }
}

bool is_console() {
  classify();
  return source.kind == Kind::console;
}

}  // namespace platform::input_source
