// What say() needs from the system: the writer behind output.cpp.
#pragma once

#include <cstddef>

namespace platform::output_sink {

// Writes all `size` bytes to standard output as they are (no line-end translation), or gives up
// silently when the reader is gone: end of input will end us.
void write_all(const char* text, size_t size);

}  // namespace platform::output_sink
