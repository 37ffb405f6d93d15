/*
 * Looks up and reads ordinary files, and manages private folders under the system's temporary
 * directory. Reads go through a handle checked to be a disk file and are all or nothing for each
 * requested block, so a short file counts as failure. A private folder's name ends in a process
 * id, and the clean-up compares that id with the list of running processes to find folders whose
 * owner has gone. Creating a folder and cleaning up stale ones share one removal routine, which
 * deletes only files directly inside.
 */
#include "platform/files.hpp"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/windows/process_list.hpp"

namespace platform {

namespace {

// Symbolic links without administrator rights (Windows 10 in developer mode).
constexpr DWORD UNPRIVILEGED_SYMBOLIC_LINK = 0x2;

bool temporary_root(char* out, size_t size) {
  const DWORD n = GetTempPathA(DWORD(size), out);
  // When the buffer is too small the call returns the size it needs, so `n >= size` means `out`
  // holds no usable path.
  if (n == 0 || n >= size) return false;
  // Callers add their own separator, so a trailing one would be doubled.
  if (out[n - 1] == '\\') out[n - 1] = 0;
  return true;
}

}  // namespace

const char FILE_SEPARATOR = '\\';

// `*size` is written only when the result is `regular`; callers must test that first.
EntryKind file_entry(const char* path, uint64_t* size) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  // A name that cannot be looked at (too long, no access) is as good as absent.
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return EntryKind::missing;
  if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))
    return EntryKind::other;
  *size = uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
  return EntryKind::regular;
}

namespace {

// A handle of the disk file `path` (never a pipe or a device); INVALID_HANDLE_VALUE when that
// fails.
HANDLE open_regular(const char* path, DWORD flags) {
  HANDLE file =
      CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, flags, nullptr);
  if (file == INVALID_HANDLE_VALUE || GetFileType(file) == FILE_TYPE_DISK) return file;
  CloseHandle(file);
  return INVALID_HANDLE_VALUE;
}

// Fills `size` bytes of `buffer` from the file; false at its end or an error.
bool read_full(HANDLE file, unsigned char* buffer, size_t size) {
  for (size_t done = 0; done < size;) {
    DWORD n = 0;
    // At the end of the file ReadFile succeeds with zero bytes; without the `n == 0` test the loop
    // would never finish.
    if (!ReadFile(file, buffer + done, DWORD(size - done), &n, nullptr) || n == 0) return false;
    done += n;
  }
  return true;
}

}  // namespace

bool read_file_start(const char* path, unsigned char* buffer, size_t size) {
  uint64_t length;
  if (file_entry(path, &length) != EntryKind::regular || length < size) return false;
  HANDLE file = open_regular(path, FILE_ATTRIBUTE_NORMAL);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool ok = read_full(file, buffer, size);
  CloseHandle(file);
  return ok;
}

// Hands the first `length` bytes to `take` in order, in pieces of at most `size`: 10 bytes with a
// 4-byte buffer arrive as 4, 4 and 2. A false from `take` stops the reading. On failure, earlier
// pieces may already have been taken.
bool read_file_pieces(const char* path, uint64_t length, unsigned char* buffer, size_t size,
                      FilePiece take, void* context) {
  HANDLE file = open_regular(path, FILE_FLAG_SEQUENTIAL_SCAN);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  for (uint64_t left = length; ok && left > 0;) {
    const size_t piece = left < size ? size_t(left) : size;
    ok = read_full(file, buffer, piece) && take(context, buffer, piece);
    left -= piece;
  }
  CloseHandle(file);
  return ok;
}

bool absolute_path(const char* path, char* out, size_t size) {
  const DWORD n = GetFullPathNameA(path, DWORD(size), out, nullptr);
  return n > 0 && n < size;
}

bool private_folder_name(int serial, int pid, char* out, size_t size) {
  char root[MAX_PATH];
  if (!temporary_root(root, sizeof root)) return false;
  const int n = snprintf(out, size, "%s\\%s%d_%d", root, PRIVATE_FOLDER_PREFIX, serial, pid);
  return n > 0 && size_t(n) < size;
}

bool create_private_folder(const char* folder) {
  // CreateDirectoryA fails on an existing folder, so a left-over of the same name has to go first.
  remove_private_folder(folder);
  return CreateDirectoryA(folder, nullptr) != 0;
}

// A hard link needs no rights but only joins files of one volume; a symbolic link reaches
// any, where the system lets a user make one.
bool link_file(const char* target, const char* link) {
  return CreateHardLinkA(link, target, nullptr) ||
         CreateSymbolicLinkA(link, target, UNPRIVILEGED_SYMBOLIC_LINK);
}

void remove_private_folder(const char* folder) {
  const DWORD attributes = GetFileAttributesA(folder);
  // A junction or directory link is left alone: listing through it would delete files in the
  // folder it points to.
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return;
  char pattern[MAX_PATH], path[MAX_PATH];
  if (snprintf(pattern, sizeof pattern, "%s\\*", folder) >= int(sizeof pattern)) return;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      // This also skips "." and "..". A real subfolder stays, and RemoveDirectoryA then fails
      // because the folder is not empty.
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      if (snprintf(path, sizeof path, "%s\\%s", folder, found.cFileName) < int(sizeof path))
        DeleteFileA(path);
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  RemoveDirectoryA(folder);
}

void remove_stale_private_folders(int own_pid) {
  char root[MAX_PATH], pattern[MAX_PATH], path[MAX_PATH];
  if (!temporary_root(root, sizeof root) || snprintf(pattern, sizeof pattern, "%s\\%s*", root,
                                                     PRIVATE_FOLDER_PREFIX) >= int(sizeof pattern))
    return;
  static RunningProcess running[4096];
  const int count = running_processes(running, 4096);
  if (count == 0) return;  // no list, no knowing which are stale
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const long pid = private_folder_pid(found.cFileName);
    if (pid <= 0) continue;
    bool runs = false;
    // For `own_pid` the loop is skipped and `runs` stays false: such a folder was left by an
    // earlier process with our id, so this must run before we create our own.
    for (int i = 0; i < count && pid != own_pid; i++) runs |= running[i].pid == pid;
    if (!runs && snprintf(path, sizeof path, "%s\\%s", root, found.cFileName) < int(sizeof path))
      remove_private_folder(path);
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

}  // namespace platform
