// The debug log: every line read and written, appended to a file with its direction and time,
// so that a user can send what went on in a game that went wrong.
#pragma once

#include <cstddef>

namespace platform {

// Closes the open log, then opens `path` (length bytes, not NUL-terminated) for appending.
// An empty path or "<empty>" only closes it. False when the file cannot be opened: no log.
bool open_debug_log(const char* path, size_t length);

// One line read (without its line feed) and a text written (any number of lines): each line
// becomes one record "HH:MM:SS.mmm >> line" (in) or "<< line" (out), written at once.
void log_line_read(const char* line, size_t length);
void log_text_written(const char* text, size_t length);

}  // namespace platform
