// Named shared-memory regions (POSIX shm, visible as /dev/shm/<name>; names carry no slash).
#pragma once

#include <cstddef>

namespace platform {

// Creates a new region exclusively (mode 0600), reserves its space so that a full /dev/shm
// fails here rather than with SIGBUS later, and maps it read-write. Returns nullptr on failure
// (the region is then not left behind). A region larger than shm_free_bytes() is refused
// before anything is reserved. The contents start zeroed.
void* shm_create(const char* name, size_t size);
// A new region (mode 0600, zeroed) of which nothing is reserved yet: its pages take space only
// once they are reserved with shm_reserve or touched. Touching a page that was not reserved may
// end the process (SIGBUS) when /dev/shm is full, so callers reserve what they will use.
void* shm_create_sparse(const char* name, size_t size);
// Reserves bytes [offset, offset + bytes) of a region made by shm_create_sparse; false when
// there is no room for them (more than shm_free_bytes()).
bool shm_reserve(const char* name, size_t offset, size_t bytes);
// The space still free for new regions (0 when there is no place for them at all).
size_t shm_free_bytes();
// Opens and maps an existing region; returns nullptr when it does not exist or is smaller
// than `size`.
void* shm_open_existing(const char* name, size_t size);
void shm_unmap(void* address, size_t size);
// Removes the name; mappings stay valid until unmapped.
void shm_remove(const char* name);
// Asks the kernel for huge pages on a mapping; true only when they were granted.
bool shm_request_huge_pages(void* address, size_t size);
// The live processes other than `own_pid` that own a region named "<prefix>_<pid>" (other
// engines, by their shared block); returns their number, at most `capacity`.
int shm_region_owners(const char* prefix, int own_pid, int* pids, int capacity);
// shm_create on large pages when the system grants them (*huge is then true), otherwise on
// ordinary pages. The mapping may be larger than `size` (a whole number of large pages).
void* shm_create_large(const char* name, size_t size, bool* huge);
// Removes every VELK_*_<pid> region left by a process that no longer runs, and those named
// after `own_pid` (left by an earlier process that had our id).
void shm_remove_stale(int own_pid);

}  // namespace platform
