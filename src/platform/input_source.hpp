// What the line reader needs from the system: the byte source behind input.cpp.
#pragma once

#include <cstddef>

namespace platform::input_source {

// Reads from this descriptor from now on (0: standard input).
void select(int fd);
// Blocks until bytes arrive; returns their number, or 0 at end of input or on a lasting error.
size_t read(char* buffer, size_t capacity);
// True when read would return at once (bytes or end of input are waiting).
bool ready();
bool is_console();

}  // namespace platform::input_source
