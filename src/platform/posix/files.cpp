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

namespace {

// A descriptor of the regular file `path`, opened so that nothing can block it; -1 when that
// fails.
int open_regular(const char* path) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return fd;
  close(fd);
  return -1;
}

// Fills `size` bytes of `buffer` from the descriptor; false at the file's end or an error.
bool read_full(int fd, unsigned char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = read(fd, buffer + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

}  // namespace

bool read_file_start(const char* path, unsigned char* buffer, size_t size) {
  uint64_t length;
  if (file_entry(path, &length) != EntryKind::regular || length < size) return false;
  const int fd = open_regular(path);
  if (fd < 0) return false;
  const bool ok = read_full(fd, buffer, size);
  close(fd);
  return ok;
}

bool read_file_pieces(const char* path, uint64_t length, unsigned char* buffer, size_t size,
                      FilePiece take, void* context) {
  const int fd = open_regular(path);
  if (fd < 0) return false;
#ifdef POSIX_FADV_SEQUENTIAL
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  bool ok = true;
  for (uint64_t left = length; ok && left > 0;) {
    const size_t piece = left < size ? size_t(left) : size;
    ok = read_full(fd, buffer, piece) && take(context, buffer, piece);
    left -= piece;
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
