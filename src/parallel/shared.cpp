#include "parallel/shared.hpp"

#include <cstdio>
#include <cstring>

#include "board/position.hpp"
#include "parallel/split.hpp"
#include "platform/process_services.hpp"
#include "platform/shm.hpp"

SharedState shared;

static void shared_name(char* out, size_t size, int shared_id) {
  snprintf(out, size, SHARED_BLOCK_NAME, shared_id);
}

bool attach_shared_block(int shared_id, bool first_process, i64 hash_entries, int process_count) {
  char name[64];
  shared_name(name, sizeof name, shared_id);
  void* p = first_process ? platform::shm_create(name, sizeof(SharedBlock))
                          : platform::shm_open_existing(name, sizeof(SharedBlock));
  if (!p) return false;
  shared.block = static_cast<SharedBlock*>(p);
  shared.created = first_process;
  shared.flushed_nodes = 0;
  if (first_process) {
    memset(shared.block, 0, sizeof(SharedBlock));
    write_shared_header(hash_entries, process_count);
  }
  return true;
}

void release_shared_block(int shared_id) {
  if (!shared.block) return;
  platform::shm_unmap(shared.block, sizeof(SharedBlock));
  shared.block = nullptr;
  if (shared.created) {
    char name[64];
    shared_name(name, sizeof name, shared_id);
    platform::shm_remove(name);
    shared.created = 0;
  }
}

void write_shared_header(i64 hash_entries, int process_count) {
  __atomic_store_n(&shared.block->hash_entries, i32(hash_entries), __ATOMIC_RELEASE);
  __atomic_store_n(&shared.block->process_count, process_count, __ATOMIC_RELEASE);
}

void clear_process_blocks() {
  for (ProcessBlock& b : shared.block->process) {
    exchange_word(b.active, 0);
    exchange_word(b.flags, 0);
    for (SplitPoint& sp : b.split) {
      exchange_word(sp.lock, 0);
      exchange_word(sp.active, 0);
    }
  }
}

void acquire_lock(i32& lock) {
  for (;;) {
    i32 expected = 0;
    if (__atomic_compare_exchange_n(&lock, &expected, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
      return;
    platform::cpu_pause();
  }
}

void flush_nodes() {
  __atomic_fetch_add(&shared.block->nodes, i64(pos.nodes - shared.flushed_nodes), __ATOMIC_RELAXED);
  shared.flushed_nodes = pos.nodes;
  helper_step(1);
}
