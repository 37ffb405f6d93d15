#include "platform/shm.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/regions.hpp"

namespace platform {

size_t shm_free_bytes() {
  struct statvfs st;
  if (statvfs("/dev/shm", &st) != 0) return 0;
  return size_t(st.f_bavail) * size_t(st.f_frsize);
}

void* shm_create(const char* name, size_t size) {
  // Reserving more than is free would fill the whole of tmpfs (memory other programs need)
  // before failing.
  if (size > shm_free_bytes()) return nullptr;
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

void* shm_create_sparse(const char* name, size_t size) {
  int fd = shm_open(name, O_CREAT | O_EXCL | O_RDWR, 0600);
  if (fd < 0) return nullptr;
  void* address = ftruncate(fd, off_t(size)) == 0
                      ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                      : MAP_FAILED;
  close(fd);
  if (address == MAP_FAILED) {
    shm_unlink(name);
    return nullptr;
  }
  return address;
}

bool shm_reserve(const char* name, size_t offset, size_t bytes) {
  if (bytes > shm_free_bytes()) return false;
  int fd = shm_open(name, O_RDWR, 0);
  if (fd < 0) return false;
  const bool reserved = posix_fallocate(fd, off_t(offset), off_t(bytes)) == 0;
  close(fd);
  return reserved;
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

// Whether the kernel may give shared memory huge pages at all: "never" and "deny" in its
// setting refuse every request (a kernel without the setting is asked all the same).
bool shared_huge_pages_possible() {
  FILE* f = fopen("/sys/kernel/mm/transparent_hugepage/shmem_enabled", "r");
  if (!f) return true;
  char setting[128] = "";
  const bool read = fgets(setting, sizeof setting, f) != nullptr;
  fclose(f);
  return !read || (!strstr(setting, "[never]") && !strstr(setting, "[deny]"));
}

}  // namespace

bool shm_request_huge_pages(void* address, size_t size) {
  // Asking would cost a fault on every page of the region, for nothing.
  if (!shared_huge_pages_possible()) return false;
  if (madvise(address, size, MADV_HUGEPAGE) != 0) return false;
  // The kernel decides at fault time, so touch the region before asking what it got.
  volatile char* p = static_cast<volatile char*>(address);
  for (size_t offset = 0; offset < size; offset += 4096) p[offset] = p[offset];
  return huge_kib_of_mapping(uintptr_t(address)) > 0;
}

int shm_region_owners(const char* prefix, int own_pid, int* pids, int capacity) {
  DIR* dir = opendir("/dev/shm");
  if (!dir) return 0;
  const size_t length = strlen(prefix);
  int n = 0;
  while (dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (n >= capacity) break;
    if (strncmp(name, prefix, length) != 0 || name[length] != '_') continue;
    char* end;
    long pid = strtol(name + length + 1, &end, 10);
    if (*end || end == name + length + 1 || pid <= 0 || pid == own_pid) continue;
    if (kill(pid_t(pid), 0) != 0 && errno == ESRCH) continue;
    pids[n++] = int(pid);
  }
  closedir(dir);
  return n;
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
    if (strncmp(name, REGION_NAME_PREFIX, sizeof REGION_NAME_PREFIX - 1) != 0) continue;
    const char* underscore = strrchr(name, '_');
    char* end;
    long pid = strtol(underscore + 1, &end, 10);
    if (*end || end == underscore + 1 || pid <= 0) continue;
    if (pid == own_pid || (kill(pid_t(pid), 0) != 0 && errno == ESRCH)) shm_unlink(name);
  }
  closedir(dir);
}

}  // namespace platform
