// The parts of the private folders' handling that read names only, the same on every system.
#include "platform/files.hpp"

#include <cstdlib>
#include <cstring>

namespace platform {

long private_folder_pid(const char* name) {
  if (strncmp(name, PRIVATE_FOLDER_PREFIX, sizeof PRIVATE_FOLDER_PREFIX - 1) != 0) return 0;
  const char* underscore = strrchr(name, '_');
  if (!underscore) return 0;
  char* end;
  const long pid = strtol(underscore + 1, &end, 10);
  return *end || end == underscore + 1 ? 0 : pid;
}

}  // namespace platform
