/*
 * Exercises named shared memory regions through their whole life: exclusive creation, opening by
 * name, removing the name and unmapping. Removing and unmapping are separate steps, so tests that
 * create a region do both. Whether a name exists is read from /dev/shm, independently of the
 * functions under test. The cleanup test builds its names from process ids instead of scratch
 * tags, since the owner's id decides what goes.
 */
#include "platform/shm.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "support/engine_process.hpp"

namespace {

// A name no other test run uses at the same time.
std::string scratch_region(const char* tag) {
  return std::string(REGION_NAME_PREFIX) + "TEST_" + tag + "_" + std::to_string(getpid());
}

bool name_exists(const std::string& name) {
  return access(("/dev/shm/" + name).c_str(), F_OK) == 0;
}

TEST(SharedRegion, CreatedZeroedSharedWithAnOpenerAndRemoved) {
  const std::string name = scratch_region("basic");
  const size_t size = 1 << 20;
  auto* created = static_cast<unsigned char*>(platform::shm_create(name.c_str(), size));
  ASSERT_NE(created, nullptr);
  EXPECT_TRUE(name_exists(name));
  EXPECT_EQ(created[0], 0);
  // Reading the last byte also shows that the region has its full length: touching a page beyond
  // the end of the object would raise SIGBUS.
  EXPECT_EQ(created[size - 1], 0);

  auto* opened = static_cast<unsigned char*>(platform::shm_open_existing(name.c_str(), size));
  ASSERT_NE(opened, nullptr);
  created[12345] = 77;
  EXPECT_EQ(opened[12345], 77);  // one region, two mappings

  platform::shm_remove(name.c_str());
  EXPECT_FALSE(name_exists(name));
  EXPECT_EQ(opened[12345], 77);  // mappings outlive the name
  platform::shm_unmap(opened, size);
  platform::shm_unmap(created, size);
  EXPECT_EQ(platform::shm_open_existing(name.c_str(), size), nullptr);
}

TEST(SharedRegion, CreationIsExclusiveAndOpeningChecksTheSize) {
  const std::string name = scratch_region("exclusive");
  const size_t size = 65536;
  void* first = platform::shm_create(name.c_str(), size);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(platform::shm_create(name.c_str(), size), nullptr);
  EXPECT_TRUE(name_exists(name));  // a failed second creation leaves the first region alone
  // Asks for 131072 bytes of a 65536-byte region; the open must fail instead of returning a
  // mapping whose upper half cannot be touched.
  EXPECT_EQ(platform::shm_open_existing(name.c_str(), 2 * size), nullptr);
  platform::shm_remove(name.c_str());
  platform::shm_unmap(first, size);
}

TEST(SharedRegion, ImpossibleSizeFailsWithoutLeavingTheName) {
  const std::string name = scratch_region("huge");
  EXPECT_EQ(platform::shm_create(name.c_str(), size_t(1) << 60), nullptr);
  EXPECT_FALSE(name_exists(name));
}

TEST(SharedRegion, HugePageRequestKeepsTheMappingUsable) {
  const std::string name = scratch_region("hugepages");
  const size_t size = 4 << 20;
  auto* p = static_cast<unsigned char*>(platform::shm_create(name.c_str(), size));
  ASSERT_NE(p, nullptr);
  platform::shm_request_huge_pages(p, size);  // granted or not depends on the kernel
  p[size - 1] = 5;
  EXPECT_EQ(p[size - 1], 5);
  EXPECT_EQ(p[0], 0);
  platform::shm_remove(name.c_str());
  platform::shm_unmap(p, size);
}

TEST(SharedRegion, StaleRegionsOfDeadProcessesAndOurOwnIdAreRemoved) {
  // A pid that has just ended is free and not yet reused.
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  // Reaping matters: until then the child is a zombie and its pid still counts as existing.
  waitpid(dead, nullptr, 0);
  const std::string stale = region_name_of(REGION_HASH, dead);
  const std::string ours = region_name_of(REGION_MAGIC, getpid());
  const std::string alive = region_name_of(REGION_SHARED, getppid());
  // Creation is exclusive, so a leftover region under one of these names would make the creations
  // below fail.
  for (auto* n : {&stale, &ours, &alive}) platform::shm_remove(n->c_str());
  void* a = platform::shm_create(stale.c_str(), 4096);
  void* b = platform::shm_create(ours.c_str(), 4096);
  void* c = platform::shm_create(alive.c_str(), 4096);
  ASSERT_TRUE(a && b && c);

  // This process is running, yet its region must go too, because its id is the one passed in.
  platform::shm_remove_stale(getpid());
  EXPECT_FALSE(name_exists(stale));
  EXPECT_FALSE(name_exists(ours));
  EXPECT_TRUE(name_exists(alive));  // its process still runs

  platform::shm_remove(alive.c_str());
  platform::shm_unmap(a, 4096), platform::shm_unmap(b, 4096), platform::shm_unmap(c, 4096);
}

}  // namespace
