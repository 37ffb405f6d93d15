// Unbuffered output: every call writes its whole text with one system call.
#pragma once

namespace platform {

// printf-style; the text is written to standard output at once. Texts longer than 16 KiB are cut.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform
