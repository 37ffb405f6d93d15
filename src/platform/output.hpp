// Unbuffered output: every call writes its whole text with one system call.
#pragma once

namespace platform {

// printf-style; the text is written to standard output at once. Texts longer than 16 KiB are cut.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Redirects output (tests); -1 restores standard output.
void set_output_fd(int fd);

}  // namespace platform
