/*
 * Keeps search results by position key in a main hash of bounds and a PV hash of values, and
 * makes, clears and frees the memory behind both. The upper half of a key picks a group of four
 * entries, the low 32 bits identify one of them, and a store without a match overwrites the entry
 * of least priority. Node stores pass the fifty-move filter and convert the score before they
 * reach the flagged stores. Allocation must come before probes and stores, since bucket addresses
 * are computed from the table pointers unchecked. The date drives both replacement and the usage
 * figure.
 */
#include "parallel/hash.hpp"

#include <cassert>
#include <cstring>
#include <new>

#include "board/position.hpp"
#include "platform/memory.hpp"
#include "platform/output.hpp"
#include "platform/regions.hpp"
#include "platform/shm.hpp"

HashTables hash;

namespace {

// Private tables start on a bucket (cache-line) boundary like mapped ones.
void* private_block(size_t bytes) {
  return operator new (bytes, std::align_val_t{64}, std::nothrow);
}
void free_private_block(void* p) {
  if (p) operator delete (p, std::align_val_t{64});
}

// The main hash, `table` of `entries` entries, here and in the position, where make-move finds
// the bucket of each new position to prefetch it.
void set_main_table(HashEntry* table, i64 entries) {
  hash.table = table;
  hash.entries = entries;
  // Works as a bucket mask only because the count is a power of two: 65536 entries give 0xFFFC,
  // which turns an upper key half of 0x12345 into index 0x2344, the first entry of a bucket of
  // four.
  hash.mask = entries - 4;
  hash.table_bytes = size_t(entries) * sizeof(HashEntry);
  pos.hash_table = table;
  pos.hash_mask = u64(hash.mask);
  pos.hash_entry_size = sizeof(HashEntry);
}

// No main hash (its size stays noted).
void drop_main_table() {
  hash.table = nullptr;
  pos.hash_table = nullptr;
}

// The main hash as the largest power of two up to `entries`, down to 1 MiB, that `make` (bytes
// -> memory or nullptr) gives.
template <class Make>
bool make_main_table(i64 entries, Make make) {
  // The size is tested after the attempt, so the smallest one is tried too: 262144 entries ask for
  // 4, 2 and then 1 MiB before giving up.
  for (i64 n = entries;; n >>= 1) {
    if (void* table = make(size_t(n) * sizeof(HashEntry))) {
      set_main_table(static_cast<HashEntry*>(table), n);
      return true;
    }
    if (n <= MIN_HASH_ENTRIES) return false;
  }
}

// One step of the date weighs as much as 8 plies of depth: depth 20 from date 5 scores 60 and is
// replaced before depth 3 from date 8, which scores 67. A zeroed entry scores 0 and so goes first.
int entry_priority(const HashEntry& entry) {
  int depth = entry.low_depth > entry.high_depth ? entry.low_depth : entry.high_depth;
  return depth + 8 * entry.date;
}

// The entry of the bucket with the matching key, or the one to replace; `*found` tells which.
HashEntry* choose_entry(u64 key, bool* found) {
  HashEntry* bucket = hash_bucket(key);
  const u32 low = u32(key);
  HashEntry* victim = bucket;
  // Above any priority a 16-bit date and an 8-bit depth can give, so the first entry examined
  // becomes the victim until a lower one turns up. On a tie the earlier entry stays the victim.
  int best = 1 << 30;
  for (int i = 0; i < 4; i++) {
    if (bucket[i].key == low) {
      *found = true;
      return bucket + i;
    }
    int priority = entry_priority(bucket[i]);
    if (priority < best) best = priority, victim = bucket + i;
  }
  *found = false;
  return victim;
}

}  // namespace

HashEntry* probe_hash(u64 key) {
  HashEntry* bucket = hash_bucket(key);
  const u32 low = u32(key);
  for (int i = 0; i < 4; i++) {
    if (bucket[i].key != low) continue;
    // Without this the node would pass on a value that rests on the fifty-move count as if it held
    // at any count.
    if (bucket[i].flags & HASH_FIFTY_DECIDED) note_fifty_decided(pos.cur);
    return bucket + i;
  }
  return nullptr;
}

PVHashEntry* probe_pv_hash(u64 key) {
  PVHashEntry* group = pv_hash_group(key);
  const u32 low = u32(key);
  for (int i = 0; i < 4; i++) {
    if (group[i].key != low) continue;
    if (group[i].flags & HASH_FIFTY_DECIDED) note_fifty_decided(pos.cur);
    return group + i;
  }
  return nullptr;
}

bool hash_settles(u64 key, int beta, int depth, int* value) {
  HashEntry* h = probe_hash(key);
  if (!h) return false;
  // The new date raises the entry's priority, so an entry that is still useful outlives those left
  // from earlier searches.
  __atomic_store_n(&h->date, hash.date, __ATOMIC_RELAXED);
  const int ply = ply_index();
  const int high_depth = __atomic_load_n(&h->high_depth, __ATOMIC_RELAXED);
  const int high = to_root_score(__atomic_load_n(&h->high, __ATOMIC_RELAXED), ply);
  const int low_depth = __atomic_load_n(&h->low_depth, __ATOMIC_RELAXED);
  const int low = to_root_score(__atomic_load_n(&h->low, __ATOMIC_RELAXED), ply);
  // With depth 8 and beta 50, an upper bound of 30 at depth 9 answers 30, and a lower bound of 60
  // at depth 9 answers 60. Depth 0 in an entry marks an absent bound, so the tests rely on `depth`
  // being at least 1.
  if (high_depth >= depth && high < beta) return *value = high, true;
  if (low_depth >= depth && low >= beta) return *value = low, true;
  return false;
}

namespace {

// The stores with the entry's flags: a new entry takes them, a found one adds them.
void store_upper_flagged(u64 key, int value, int depth, u16 flags) {
  assert(-MATE <= value && value <= MATE);  // a node score: to_node_score holds it there
  // From here on clear_hash_tables has to zero the table for real; left set, the flag would make
  // it skip the memset and keep old entries.
  hash.table_unwritten = 0;
  bool found;
  HashEntry* entry = choose_entry(key, &found);
  if (!found) {
    *entry = HashEntry{u32(key), hash.date, 0, 0, i16(value), flags, 0, u8(depth)};
    return;
  }
  entry->date = hash.date;
  entry->flags |= flags;
  // A deeper bound replaces the old one whatever its value; at equal depth only a tighter, that is
  // lower, one does.
  if (depth > entry->high_depth || (depth == entry->high_depth && value < entry->high)) {
    // Keeps low from exceeding high. Take low 40 at depth 6: an upper bound of 25 at depth 9 pulls
    // low down to 25 and leaves its depth at 6, while an upper bound of 25 at depth 6 is dropped,
    // because the lower bound is as deep.
    if (entry->low > value) {
      if (entry->low_depth >= depth) return;
      entry->low = i16(value);
    }
    entry->high = i16(value);
    entry->high_depth = u8(depth);
  }
}

void store_lower_flagged(u64 key, Move move, int value, int depth, u16 flags) {
  assert(-MATE <= value && value <= MATE);  // a node score: to_node_score holds it there
  hash.table_unwritten = 0;
  bool found;
  HashEntry* entry = choose_entry(key, &found);
  if (!found) {
    *entry = HashEntry{u32(key), hash.date, move.code(), i16(value), 0, flags, u8(depth), 0};
    return;
  }
  entry->date = hash.date;
  entry->flags |= flags;
  if (depth > entry->low_depth || (depth == entry->low_depth && value > entry->low)) {
    // An empty move leaves the known one in place. The move is taken before the bounds are
    // compared, so it stays even when the bound itself is dropped below.
    if (move) entry->move = move.code();
    // The mirror of the upper store: a contradicting upper bound wins if it is at least as deep,
    // otherwise it is raised to the new value.
    if (entry->high < value) {
      if (entry->high_depth >= depth) return;
      entry->high = i16(value);
    }
    entry->low = i16(value);
    entry->low_depth = u8(depth);
  } else if (!entry->move) {
    // A bound too weak to be stored can still supply a move to an entry that has none.
    entry->move = move.code();
  }
}

void store_pv_flagged(u64 key, Move move, int value, int depth, int exclusion_value,
                      int exclusion_depth, int nodes, u8 flags) {
  assert(-MATE <= value && value <= MATE);  // a node score: to_node_score holds it there
  hash.pv_table_unwritten = 0;
  PVHashEntry* group = pv_hash_group(key);
  const u32 low = u32(key);
  PVHashEntry* victim = group;
  int best = 1 << 30;
  for (int i = 0; i < 4; i++) {
    PVHashEntry& entry = group[i];
    if (entry.key == low) {
      entry.date = hash.date;
      entry.flags |= flags;
      // Node counts add up over repeated stores, even when the result itself is too shallow to be
      // kept: with depth 12 stored, a store at depth 10 changes just the date, flags and nodes.
      entry.nodes += nodes;
      if (entry.depth > depth) return;
      entry.value = i16(value);
      entry.depth = u8(depth);
      entry.move = move.code();
      // Exclusion depth 0 means the caller has no exclusion result, so an earlier one survives the
      // update.
      if (exclusion_depth) {
        entry.exclusion_value = i16(exclusion_value);
        entry.exclusion_depth = u8(exclusion_depth);
      }
      return;
    }
    int priority = entry.depth + 8 * entry.date;
    if (priority < best) best = priority, victim = &entry;
  }
  victim->key = low;
  victim->date = hash.date;
  victim->move = move.code();
  victim->value = i16(value);
  victim->exclusion_value = i16(exclusion_value);
  victim->depth = u8(depth);
  victim->exclusion_depth = u8(exclusion_depth);
  victim->flags = flags;
  victim->nodes = nodes;
}

// Whether the current node's value may be stored: one the fifty-move count decided only under a
// key that includes the count.
bool storable() { return !fifty_decided() || cur().reversible_plies >= COUNT_KEYED_PLIES; }
u16 node_flags() { return fifty_decided() ? HASH_FIFTY_DECIDED : 0; }

}  // namespace

void store_upper_key(u64 key, int value, int depth) { store_upper_flagged(key, value, depth, 0); }
void store_lower_key(u64 key, Move move, int value, int depth) {
  store_lower_flagged(key, move, value, depth, 0);
}
void store_pv_key(u64 key, Move move, int value, int depth, int exclusion_value,
                  int exclusion_depth, int nodes) {
  store_pv_flagged(key, move, value, depth, exclusion_value, exclusion_depth, nodes, 0);
}

void store_upper(int value, int depth) {
  if (!storable()) return;
  // The score is converted at the current ply: with MATE - 10 in the mate band, ply 4 stores MATE
  // - 6, which a reader at ply 2 gets back as MATE - 8.
  store_upper_flagged(table_key(cur()), to_node_score(value, ply_index()), depth, node_flags());
}
void store_lower(Move move, int value, int depth) {
  if (!storable()) return;
  store_lower_flagged(table_key(cur()), move, to_node_score(value, ply_index()), depth,
                      node_flags());
}
void store_pv(Move move, int value, int depth, int exclusion_value, int exclusion_depth,
              int nodes) {
  if (!storable()) return;
  const int ply = ply_index();
  store_pv_flagged(table_key(cur()), move, to_node_score(value, ply), depth,
                   to_node_score(exclusion_value, ply), exclusion_depth, nodes,
                   u8(node_flags()));
}

void advance_date() {
  hash.date++;
  if (hash.date <= 32768) return;
  // Restarts at 2 with all entries set to 1, so old entries still count as older than the current
  // search. Their ages relative to each other are lost; depth alone then ranks them.
  hash.date = 2;
  // The loops below write nonzero dates even into empty entries, so the tables no longer count as
  // all zeros.
  hash_tables_written();
  if (hash.table)
    for (i64 i = 0; i < hash.entries; i++) hash.table[i].date = 1;
  if (hash.pv_table)
    for (i64 i = 0; i < PV_HASH_ENTRIES; i++) hash.pv_table[i].date = 1;
}

void clear_hash_tables(bool first_process) {
  hash.date = 0;
  // The memory is common to all processes, so one of them clears it; the others just reset their
  // own date.
  if (!first_process) return;
  // Differs from the 0 of cleared entries, so hash_permille_used does not count empty ones as
  // current.
  hash.date = 1;
  if (hash.table && !hash.table_unwritten)
    memset(hash.table, 0, size_t(hash.entries) * sizeof(HashEntry));
  if (hash.pv_table && !hash.pv_table_unwritten) memset(hash.pv_table, 0, PV_HASH_BYTES);
  hash.table_unwritten = hash.table != nullptr;
  hash.pv_table_unwritten = hash.pv_table != nullptr;
}

bool allocate_hash(int shared_id, bool first_process, i64 entries, bool large_pages) {
  char name[64];
  char pv_name[64];
  region_name(name, sizeof name, REGION_HASH, shared_id);
  region_name(pv_name, sizeof pv_name, REGION_PV_HASH, shared_id);
  if (!first_process) {
    // A child comes here again when the main hash is replaced, so its old mapping goes first.
    // `entries` must be the count really made, since it sets both the mapping size and the bucket
    // mask.
    if (hash.table) platform::shm_unmap(hash.table, hash.table_bytes);
    auto* table = static_cast<HashEntry*>(
        platform::shm_open_existing(name, size_t(entries) * sizeof(HashEntry)));
    if (!table) {
      drop_main_table();
      return false;
    }
    set_main_table(table, entries);
    // The PV hash never changes size, so a child that has it mapped keeps that mapping.
    if (!hash.allocated) {
      hash.pv_table =
          static_cast<PVHashEntry*>(platform::shm_open_existing(pv_name, PV_HASH_BYTES));
      if (!hash.pv_table) return false;
    }
    hash.allocated = 1;
    return true;
  }

  // The old table goes before the new one is made: both use the same name, and its memory may be
  // needed for the new size.
  if (hash.table) {
    platform::shm_unmap(hash.table, hash.table_bytes);
    platform::shm_remove(name);
    drop_main_table();
  }
  // The PV hash has a fixed size; the main hash takes what is left.
  if (!hash.pv_table) {
    hash.pv_table = static_cast<PVHashEntry*>(platform::shm_create(pv_name, PV_HASH_BYTES));
    if (!hash.pv_table) return false;
    hash.pv_table_unwritten = 1;
  }
  bool huge = false;
  const bool made = make_main_table(entries, [&](size_t bytes) {
    return large_pages ? platform::shm_create_large(name, bytes, &huge)
                       : platform::shm_create(name, bytes);
  });
  if (!made) {
    // Takes the PV hash down as well, so a failure leaves neither a mapping nor a name behind.
    release_hash(shared_id, true);
    return false;
  }
  if (hash.entries != entries)
    platform::say("info string hash size reduced to %lld MB\n", (long long)(hash.entries >> 16));
  if (huge) platform::say("Large page hash\n");
  hash.table_unwritten = 1;
  hash.allocated = 1;
  return true;
}

// A private table is zeroed at once and so becomes resident as a whole, unlike a block that the
// system merely grants: half of the memory available is left to the system and the other
// programs (the interface, an opponent engine). No room at all gives the smallest table; an
// unknown figure (platform::MEMORY_UNKNOWN) halves nothing.
i64 private_hash_entries(i64 entries, u64 available) {
  // 16777216 entries take 256 MiB; with 300 MiB available the limit is 150, so one halving to 128
  // MiB is enough.
  while (entries > MIN_HASH_ENTRIES && u64(entries) * sizeof(HashEntry) > available / 2)
    entries >>= 1;
  return entries;
}

bool allocate_private_hash(int shared_id, i64 entries) {
  // Shared tables must go through the unmapping release before the pointers are reused; a private
  // main table from an earlier call is freed below, and the private PV table is kept.
  if (!hash.private_memory) release_hash(shared_id, true);
  free_private_block(hash.table);
  drop_main_table();
  if (!hash.pv_table) hash.pv_table = static_cast<PVHashEntry*>(private_block(PV_HASH_BYTES));
  if (!hash.pv_table) return false;
  // Set before the main hash is tried, so that after a failure release_hash frees the PV block as
  // private memory instead of unmapping it.
  hash.private_memory = 1;
  // With the flags at 0 the next clear_hash_tables in the first process really zeroes the blocks,
  // which has to happen before they are probed.
  hash.table_unwritten = hash.pv_table_unwritten = 0;  // private blocks come uncleared
  if (!make_main_table(private_hash_entries(entries, platform::available_memory()), private_block))
    return false;
  hash.allocated = 1;
  return true;
}

void release_hash(int shared_id, bool first_process) {
  char name[64];
  if (hash.private_memory) {
    free_private_block(hash.table);
    free_private_block(hash.pv_table);
    drop_main_table();
    hash.pv_table = nullptr;
    hash.allocated = 0;
    return;
  }
  if (hash.table) {
    platform::shm_unmap(hash.table, hash.table_bytes);
    drop_main_table();
  }
  if (hash.pv_table) {
    platform::shm_unmap(hash.pv_table, PV_HASH_BYTES);
    hash.pv_table = nullptr;
  }
  // The names belong to the first process; a child gives up just its own mappings.
  if (first_process) {
    region_name(name, sizeof name, REGION_HASH, shared_id);
    platform::shm_remove(name);
    region_name(name, sizeof name, REGION_PV_HASH, shared_id);
    platform::shm_remove(name);
  }
  hash.allocated = 0;
}

Move hash_best_move(u64 key) {
  const u32 low = u32(key);
  Move move = Move::none();
  // Starts below 0 so that a move kept with lower-bound depth 0 still counts.
  int depth = -1;
  const HashEntry* bucket = hash_bucket(key);
  for (int i = 0; i < 4; i++)
    if (bucket[i].key == low && bucket[i].move && bucket[i].low_depth > depth)
      move = Move(bucket[i].move), depth = bucket[i].low_depth;
  const PVHashEntry* group = pv_hash_group(key);
  for (int i = 0; i < 4; i++)
    if (group[i].key == low && group[i].move && group[i].depth > depth)
      move = Move(group[i].move), depth = group[i].depth;
  return move;
}

int hash_permille_used() {
  // Looks at the first 1000 entries at most, so the cost does not grow with the table; 250 of them
  // with the current date give 250.
  const i64 sample = hash.entries < 1000 ? hash.entries : 1000;
  int used = 0;
  for (i64 i = 0; i < sample; i++) used += hash.table[i].date == hash.date;
  return sample ? int(used * 1000 / sample) : 0;
}
