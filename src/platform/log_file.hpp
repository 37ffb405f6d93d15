// What the debug log needs from the system: the file behind debug_log.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::log_file {

// Opens a file for appending (created when missing); false when it cannot be.
bool open(const char* path);
// Appends all `size` bytes with one write, or gives up silently.
void append(const char* text, size_t size);
void close();
// Milliseconds since midnight, UTC.
uint32_t time_of_day_ms();

}  // namespace platform::log_file
