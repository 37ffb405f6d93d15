#include "platform/input.hpp"

#include <cstring>

#include "platform/debug_log.hpp"
#include "platform/input_source.hpp"

namespace platform {

namespace {

// Bytes read from the source and not yet handed out; data lives in [start, end).
struct InputBuffer {
  bool end_of_input;
  bool discarding;  // dropping the tail of an over-long line up to its line feed
  size_t start, end;
  char data[1 << 17];
};
InputBuffer in;

// Drops the rest of an over-long line as far as it is buffered.
void drop_discarded() {
  if (!in.discarding) return;
  char* feed = static_cast<char*>(memchr(in.data + in.start, '\n', in.end - in.start));
  if (feed) {
    in.start = size_t(feed - in.data) + 1;
    in.discarding = false;
  } else {
    in.start = in.end;
  }
}

// A line feed is buffered, or the buffer is full so that read_line returns without one.
bool whole_line_buffered() {
  drop_discarded();
  if (in.discarding) return false;
  return memchr(in.data + in.start, '\n', in.end - in.start) != nullptr ||
         in.end - in.start == sizeof in.data;
}

// One read into the free space; false at end of input.
bool fill() {
  if (in.start > 0) {
    memmove(in.data, in.data + in.start, in.end - in.start);
    in.end -= in.start;
    in.start = 0;
  }
  size_t n = input_source::read(in.data + in.end, sizeof in.data - in.end);
  if (n > 0) {
    in.end += n;
    return true;
  }
  in.end_of_input = true;
  return false;
}

}  // namespace

bool read_line(char* buffer, size_t capacity) {
  const size_t limit = capacity - 1 < sizeof in.data ? capacity - 1 : sizeof in.data;
  for (;;) {
    drop_discarded();
    if (!in.discarding) {
      size_t available = in.end - in.start;
      char* line = in.data + in.start;
      char* feed = static_cast<char*>(memchr(line, '\n', available));
      size_t length = feed ? size_t(feed - line) : available;
      bool complete = feed || length >= limit || (in.end_of_input && length > 0);
      if (complete) {
        if (length > limit) length = limit;
        memcpy(buffer, line, length);
        if (feed && length == size_t(feed - line)) {
          in.start += length + 1;
        } else {
          // Cut short: whatever follows up to the line feed belongs to this line.
          in.start += length;
          in.discarding = in.start < in.end || !in.end_of_input;
        }
        if (length > 0 && buffer[length - 1] == '\r') length--;
        buffer[length] = 0;
        log_line_read(buffer, length);
        return true;
      }
    }
    if (in.end_of_input) return false;
    fill();
  }
}

bool line_waiting() {
  if (in.end_of_input || whole_line_buffered()) return true;
  while (input_source::ready()) {
    fill();
    if (in.end_of_input || whole_line_buffered()) return true;
  }
  return false;
}

bool input_is_console() { return input_source::is_console(); }

void set_input_fd(int fd) {
  input_source::select(fd);
  in.end_of_input = in.discarding = false;
  in.start = in.end = 0;
}

}  // namespace platform
