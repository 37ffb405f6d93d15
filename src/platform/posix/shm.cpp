#include "platform/shm.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

void* shm_create(const char* name, size_t size) {
  int fd = shm_open(name, O_CREAT | O_EXCL | O_RDWR, 0600);
  if (fd < 0) return nullptr;
  // Reserving the space now makes a full /dev/shm fail here instead of with SIGBUS on first use.
  if (ftruncate(fd, off_t(size)) != 0 || posix_fallocate(fd, 0, off_t(size)) != 0) {
    close(fd);
    shm_unlink(name);
    return nullptr;
  }
  void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (address == MAP_FAILED) {
    shm_unlink(name);
    return nullptr;
  }
  return address;
}

void* shm_open_existing(const char* name, size_t size) {
  int fd = shm_open(name, O_RDWR, 0);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || size_t(st.st_size) < size) {
    close(fd);
    return nullptr;
  }
  void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  return address == MAP_FAILED ? nullptr : address;
}

void shm_unmap(void* address, size_t size) {
  if (address) munmap(address, size);
}

void shm_remove(const char* name) { shm_unlink(name); }

namespace {

// Sum of the huge-page counters of the smaps record that starts at `start`.
long huge_kib_of_mapping(uintptr_t start) {
  FILE* f = fopen("/proc/self/smaps", "r");
  if (!f) return 0;
  char line[512];
  bool inside = false;
  long total = 0;
  while (fgets(line, sizeof line, f)) {
    unsigned long low, high;
    if (sscanf(line, "%lx-%lx ", &low, &high) == 2 && strchr(line, '-') < strchr(line, ' ')) {
      if (inside) break;
      inside = low == start;
      continue;
    }
    long kib;
    if (inside && (sscanf(line, "ShmemPmdMapped: %ld", &kib) == 1 ||
                   sscanf(line, "FilePmdMapped: %ld", &kib) == 1))
      total += kib;
  }
  fclose(f);
  return total;
}

}  // namespace

bool shm_request_huge_pages(void* address, size_t size) {
  if (madvise(address, size, MADV_HUGEPAGE) != 0) return false;
  // The kernel decides at fault time, so touch the region before asking what it got.
  volatile char* p = static_cast<volatile char*>(address);
  for (size_t offset = 0; offset < size; offset += 4096) p[offset] = p[offset];
  return huge_kib_of_mapping(uintptr_t(address)) > 0;
}

void* shm_create_large(const char* name, size_t size, bool* huge) {
  void* address = shm_create(name, size);
  *huge = address && shm_request_huge_pages(address, size);
  return address;
}

void shm_remove_stale(int own_pid) {
  DIR* dir = opendir("/dev/shm");
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (strncmp(name, "VELK_", 5) != 0) continue;
    const char* underscore = strrchr(name, '_');
    char* end;
    long pid = strtol(underscore + 1, &end, 10);
    if (*end || end == underscore + 1 || pid <= 0) continue;
    if (pid == own_pid || (kill(pid_t(pid), 0) != 0 && errno == ESRCH)) shm_unlink(name);
  }
  closedir(dir);
}

}  // namespace platform
