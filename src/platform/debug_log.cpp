/*
 * Turns lines read and text written into timestamped records and appends them to a file while a
 * log is open. Both directions meet in write_record, which composes every record in the one static
 * buffer, so calls must not overlap.
 */
#include "platform/debug_log.hpp"

#include <cstdio>
#include <cstring>

#include "platform/log_file.hpp"
#include "platform/process.hpp"

namespace platform {

namespace {

constexpr size_t MAX_PATH_LENGTH = 4096;
constexpr size_t RECORD_PREFIX = 16;  // "HH:MM:SS.mmm >> "

// One record is composed here and written with one call; the longest line read is 64 KiB.
struct DebugLog {
  bool open;
  char record[(1 << 17) + RECORD_PREFIX + 1];
};
DebugLog debug_log;

// Children write nothing to the interface; after a fork they would still see the log open.
bool logging() { return debug_log.open && !proc.is_child; }

void write_record(const char* mark, const char* line, size_t length) {
  // The cut leaves room for the prefix and the line feed: at most 131072 bytes of the line are
  // kept.
  if (length > sizeof debug_log.record - RECORD_PREFIX - 1)
    length = sizeof debug_log.record - RECORD_PREFIX - 1;
  const uint32_t t = log_file::time_of_day_ms();
  // The size includes a NUL, which the line's first byte or the line feed then overwrites. A time
  // of 3723004 ms prints as 01:02:03.004.
  snprintf(debug_log.record, RECORD_PREFIX + 1, "%02u:%02u:%02u.%03u %s ", t / 3600000,
           t / 60000 % 60, t / 1000 % 60, t % 1000, mark);
  memcpy(debug_log.record + RECORD_PREFIX, line, length);
  debug_log.record[RECORD_PREFIX + length] = '\n';
  log_file::append(debug_log.record, RECORD_PREFIX + length + 1);
}

}  // namespace

bool open_debug_log(const char* path, size_t length) {
  if (debug_log.open) log_file::close();
  debug_log.open = false;
  if (length == 0 || (length == 7 && memcmp(path, "<empty>", 7) == 0)) return true;
  if (length >= MAX_PATH_LENGTH) return false;
  char name[MAX_PATH_LENGTH];
  memcpy(name, path, length);
  name[length] = 0;
  debug_log.open = log_file::open(name);
  return debug_log.open;
}

void log_line_read(const char* line, size_t length) {
  if (logging()) write_record(">>", line, length);
}

void log_text_written(const char* text, size_t length) {
  if (!logging()) return;
  while (length > 0) {
    const char* feed = static_cast<const char*>(memchr(text, '\n', length));
    // Text after the last line feed still becomes a record: "a\n\nb" gives three, the second
    // empty.
    const size_t line = feed ? size_t(feed - text) : length;
    write_record("<<", text, line);
    const size_t used = feed ? line + 1 : line;
    text += used;
    length -= used;
  }
}

}  // namespace platform
