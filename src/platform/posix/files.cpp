#include "platform/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// /dev/shm, where the shared regions live, else the usual temporary folder.
const char* temporary_root() {
  struct stat st;
  if (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0)
    return "/dev/shm";
  const char* tmp = getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

}  // namespace

const char FILE_SEPARATOR = '/';

EntryKind file_entry(const char* path, uint64_t* size) {
  struct stat st;
  // A name that cannot be looked at (too long, no access) is as good as absent.
  if (stat(path, &st) != 0) return EntryKind::missing;
  if (!S_ISREG(st.st_mode)) return EntryKind::other;
  *size = uint64_t(st.st_size);
  return EntryKind::regular;
}

bool read_file_start(const char* path, unsigned char* buffer, size_t size) {
  uint64_t length;
  if (file_entry(path, &length) != EntryKind::regular || length < size) return false;
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  size_t done = 0;
  while (ok && done < size) {
    const ssize_t n = read(fd, buffer + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += size_t(n);
  }
  close(fd);
  return ok;
}

bool absolute_path(const char* path, char* out, size_t size) {
  char* resolved = realpath(path, nullptr);
  if (!resolved) return false;
  const bool fits = strlen(resolved) < size;
  if (fits) strcpy(out, resolved);
  free(resolved);
  return fits;
}

bool private_folder_name(int serial, int pid, char* out, size_t size) {
  const int n =
      snprintf(out, size, "%s/%s%d_%d", temporary_root(), PRIVATE_FOLDER_PREFIX, serial, pid);
  return n > 0 && size_t(n) < size;
}

bool create_private_folder(const char* folder) {
  remove_private_folder(folder);
  return mkdir(folder, 0700) == 0;
}

bool link_file(const char* target, const char* link) { return symlink(target, link) == 0; }

// Only a real folder of this user, and in it only links: a name like ours that someone else
// made (a link to a folder of ours, say) is never emptied.
void remove_private_folder(const char* folder) {
  struct stat st;
  if (lstat(folder, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return;
  if (DIR* dir = opendir(folder)) {
    char path[PATH_MAX];
    while (dirent* entry = readdir(dir)) {
      if (snprintf(path, sizeof path, "%s/%s", folder, entry->d_name) < int(sizeof path) &&
          lstat(path, &st) == 0 && S_ISLNK(st.st_mode))
        unlink(path);
    }
    closedir(dir);
  }
  rmdir(folder);
}

void remove_stale_private_folders(int own_pid) {
  const char* root = temporary_root();
  DIR* dir = opendir(root);
  if (!dir) return;
  char path[PATH_MAX];
  while (dirent* entry = readdir(dir)) {
    const long pid = private_folder_pid(entry->d_name);
    if (pid <= 0 || (pid != own_pid && !(kill(pid_t(pid), 0) != 0 && errno == ESRCH))) continue;
    if (snprintf(path, sizeof path, "%s/%s", root, entry->d_name) < int(sizeof path))
      remove_private_folder(path);
  }
  closedir(dir);
}

}  // namespace platform
