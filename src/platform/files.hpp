// Looking at files without trusting them, and private folders of links to chosen files: what
// the tablebase loading needs so that no name in a folder (a FIFO, a directory, a device) can
// block or break the engine.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

enum class EntryKind { missing, regular, other };

// What `path` names, symbolic links followed (missing too when it cannot be looked at);
// `*size` is set for a regular file.
EntryKind file_entry(const char* path, uint64_t* size);
// Reads the first `size` bytes of `path` when it is a regular file at least that long. Nothing
// else is ever opened, and the open never waits (a name may be swapped for a FIFO meanwhile).
bool read_file_start(const char* path, unsigned char* buffer, size_t size);
// Hands `take` the first `length` bytes of the regular file `path` in pieces read into
// `buffer`: each `size` bytes long but the last, which holds the rest. False when the file is
// no regular file, is shorter, cannot be read, or `take` returns false. Opened like
// read_file_start.
using FilePiece = bool (*)(void* context, const unsigned char* piece, size_t size);
bool read_file_pieces(const char* path, uint64_t length, unsigned char* buffer, size_t size,
                      FilePiece take, void* context);
// The absolute form of `path` (symbolic links resolved where the system does so) in `out`.
bool absolute_path(const char* path, char* out, size_t size);

// The names of the private folders start with this, and end with "_<pid>" of their process.
constexpr char PRIVATE_FOLDER_PREFIX[] = "VELK_TABLES";
// The pid a private folder's name ends with, 0 when the name is none of ours.
long private_folder_pid(const char* name);

// The folder separator of file names ('/' or '\\').
extern const char FILE_SEPARATOR;
// Writes the name of this process's private folder number `serial` into `out`:
// "<temporary folder>/VELK_TABLES<serial>_<pid>". False when there is no temporary folder.
bool private_folder_name(int serial, int pid, char* out, size_t size);
// Makes the folder anew (empty, only for this user); false when that fails.
bool create_private_folder(const char* folder);
// Puts a link named `link` to the file `target` (an absolute path); false when that fails.
bool link_file(const char* target, const char* link);
// Removes the links in the folder and the folder.
void remove_private_folder(const char* folder);
// Removes the private folders of processes that no longer run, and those named after `own_pid`.
void remove_stale_private_folders(int own_pid);

}  // namespace platform
