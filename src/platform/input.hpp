// Line input on file descriptor 0 with our own buffer, so that the search can ask without
// blocking whether a whole command is waiting.
#pragma once

#include <cstddef>

namespace platform {

// Reads one line into `buffer` (capacity bytes including the NUL). The line feed and a carriage
// return before it are dropped; the rest of a line longer than the buffer is discarded.
// Returns false at end of input (no line was read).
bool read_line(char* buffer, size_t capacity);
// True when read_line would return without blocking: a whole line (or end of input) is waiting
// in our buffer or on the descriptor.
bool line_waiting();
// True when standard input is a terminal.
bool input_is_console();
// Test hook: reads lines from another descriptor instead of 0 (resets the buffer).
void set_input_fd(int fd);

}  // namespace platform
