// The file behind the processor lock on POSIX systems, apart from the lock itself so that the
// rules for what may serve as one can be tried on files of any folder.
#pragma once

namespace platform {

// A descriptor, readable only, of the lock file at `path`, made (empty, readable by all) when
// there is none; -1 when nothing usable is there. Only a regular file is used: anyone may put a
// FIFO, a device or a symbolic link at the name in a world-writable folder, and opening one
// could block for ever or reach a file elsewhere. The open itself never blocks.
int open_lock_file(const char* path);

}  // namespace platform
