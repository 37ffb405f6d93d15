/*
 * Sends text to standard output through the write_all the log file shares.
 */
#include <unistd.h>

#include "platform/output_sink.hpp"
#include "platform/posix/write_all.hpp"

namespace platform::output_sink {

void write_all(const char* text, size_t size) { posix::write_all(STDOUT_FILENO, text, size); }

}  // namespace platform::output_sink
