/*
 * Sets up the memory block through which the processes cooperate and provides its lock, node
 * counts and resets. The first process creates the region sparsely, reserves the parts in use and
 * writes the header; a child just maps it, and a lone process can use private memory instead.
 * During a search each child publishes its node counter in its own slot, and the first process
 * adds up the growth since the search began.
 */
#include "parallel/shared.hpp"

#include <cstdlib>

#include "board/position.hpp"
#include "parallel/split.hpp"
#include "platform/process.hpp"
#include "platform/process_services.hpp"
#include "platform/regions.hpp"
#include "platform/shm.hpp"

SharedState shared_state;

namespace {

u64& node_slot(int index) { return shared_state.block->node_slots[index].nodes; }
u64 published_nodes(int index) { return __atomic_load_n(&node_slot(index), __ATOMIC_RELAXED); }

}  // namespace

bool attach_shared_block(int shared_id, bool first_process, i64 hash_entries, int process_count) {
  char name[64];
  region_name(name, sizeof name, REGION_SHARED, shared_id);
  void* p = first_process ? platform::shm_create_sparse(name, sizeof(SharedBlock))
                          : platform::shm_open_existing(name, sizeof(SharedBlock));
  if (!p) return false;
  shared_state.block = static_cast<SharedBlock*>(p);
  shared_state.nodes_at_last_publish = 0;
  if (!first_process) return true;
  shared_state.reserved_processes = 0;
  // The tablebase settings and node slots lie behind all 64 process blocks and are needed at any
  // process count, so they are reserved at once: 69680 bytes in the 64-bit layout.
  const size_t appended = sizeof(SharedBlock) - PROCESS_BLOCKS_END;
  if (!platform::shm_reserve(name, PROCESS_BLOCKS_END, appended) ||
      !reserve_process_blocks(process_count)) {
    platform::shm_unmap(p, sizeof(SharedBlock));
    platform::shm_remove(name);
    shared_state.block = nullptr;
    return false;
  }
  // A new region holds zeros already: writing them again would only touch all of its pages.
  write_shared_header(hash_entries, process_count);
  return true;
}

// Extends the reservation and never shrinks it. In the 64-bit layout, going from 2 to 4 processes
// reserves bytes 1544272 to 3088528. The region is named by proc.shared_id, which must match the
// id the block was attached with.
bool reserve_process_blocks(int count) {
  const int have = shared_state.reserved_processes;
  if (count <= have) return true;
  char name[64];
  region_name(name, sizeof name, REGION_SHARED, proc.shared_id);
  // The first reservation takes the header along.
  const size_t from = have ? 16 + size_t(have) * sizeof(ProcessBlock) : 0;
  const size_t to = 16 + size_t(count) * sizeof(ProcessBlock);
  if (!platform::shm_reserve(name, from, to - from)) return false;
  shared_state.reserved_processes = count;
  return true;
}

void attach_private_shared_block(i64 hash_entries, int process_count) {
  shared_state.block = static_cast<SharedBlock*>(calloc(1, sizeof(SharedBlock)));
  shared_state.nodes_at_last_publish = 0;
  // calloc provides the whole block, so later reservations return at once without touching shared
  // memory.
  shared_state.reserved_processes = MAX_PROCESSES;
  write_shared_header(hash_entries, process_count);
}

void write_shared_header(i64 hash_entries, int process_count) {
  __atomic_store_n(&shared_state.block->hash_entries, i32(hash_entries), __ATOMIC_RELEASE);
  __atomic_store_n(&shared_state.block->process_count, process_count, __ATOMIC_RELEASE);
}

i64 header_hash_entries() {
  const u32 low = u32(__atomic_load_n(&shared_state.block->hash_entries, __ATOMIC_ACQUIRE));
  return low ? i64(low) : i64(1) << 32;
}

void clear_process_blocks() {
  // New children count from 0 again.
  for (int i = 0; i < MAX_PROCESSES; i++) {
    __atomic_store_n(&node_slot(i), 0, __ATOMIC_RELAXED);
    shared_state.search_base[i] = 0;
  }
  // Stops at the reserved blocks, as the others have no space set aside; the node slots above are
  // reserved with the region and can all be written.
  for (int i = 0; i < shared_state.reserved_processes; i++) {
    ProcessBlock& b = shared_state.block->process[i];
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
    // Set anew on each round, because a failed exchange overwrites it with the value it found.
    i32 expected = 0;
    if (__atomic_compare_exchange_n(&lock, &expected, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
      return;
    // Wait with plain reads: a failed exchange would take the line from the holder each time.
    while (load_word(lock)) platform::cpu_pause();
  }
}

void publish_nodes_and_read_messages() {
  // Noted before helper_step, which may jump out of the search and not return here.
  shared_state.nodes_at_last_publish = pos.nodes;
  // Only the first process sums the slots, and it reads its own counter directly.
  if (proc.process_index != 0)
    __atomic_store_n(&node_slot(proc.process_index), pos.nodes, __ATOMIC_RELAXED);
  helper_step(1);
}

void reset_node_counters() {
  pos.nodes = 0;
  shared_state.nodes_at_last_publish = 0;
  // The slots run on from search to search, so the total needs a base: a slot at 5000 now and 5800
  // later adds 800 nodes.
  for (int i = 1; i < MAX_PROCESSES; i++) shared_state.search_base[i] = published_nodes(i);
}

i64 shared_node_count() {
  u64 total = pos.nodes;
  for (int i = 1; i < proc.process_count; i++)
    total += published_nodes(i) - shared_state.search_base[i];
  return i64(total);
}

void set_own_active(int value) { set_active(proc.process_index, value); }
