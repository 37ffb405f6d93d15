/*
 * Formats text on the stack, writes it out, then logs the same bytes.
 */
#include "platform/output.hpp"

#include <cstdarg>
#include <cstdio>

#include "platform/debug_log.hpp"
#include "platform/output_sink.hpp"

namespace platform {

void say(const char* format, ...) {
  char text[16384];
  va_list args;
  va_start(args, format);
  const int length = vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (length < 0) return;
  // vsnprintf returns the uncut length: 20000 becomes 16383 here.
  const size_t size = size_t(length) < sizeof text ? size_t(length) : sizeof text - 1;
  output_sink::write_all(text, size);
  log_text_written(text, size);
}

}  // namespace platform
