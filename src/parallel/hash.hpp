// The main hash and the PV hash, both in named shared memory.
#pragma once

#include <cstddef>

#include "board/position.hpp"
#include "board/score.hpp"
#include "board/types.hpp"

struct HashEntry {
  u32 key;  // low 32 bits of the position key
  u16 date;
  u16 move;
  i16 low;
  i16 high;
  u16 flags;      // HASH_FIFTY_DECIDED
  u8 low_depth;   // 0: no lower bound
  u8 high_depth;  // 0: no upper bound
};
static_assert(sizeof(HashEntry) == 16);
static_assert(offsetof(HashEntry, date) == 4 && offsetof(HashEntry, move) == 6);
static_assert(offsetof(HashEntry, low) == 8 && offsetof(HashEntry, high) == 10);
static_assert(offsetof(HashEntry, low_depth) == 14 && offsetof(HashEntry, high_depth) == 15);

struct PVHashEntry {
  u32 key;
  u16 date;
  u16 move;
  i16 value;
  i16 exclusion_value;
  u8 depth;
  u8 exclusion_depth;
  u8 flags;  // HASH_FIFTY_DECIDED
  u8 unused;
  i32 nodes;  // in units of 1024
};
static_assert(sizeof(PVHashEntry) == 20);
static_assert(offsetof(PVHashEntry, value) == 8 && offsetof(PVHashEntry, exclusion_value) == 10);
static_assert(offsetof(PVHashEntry, depth) == 12 && offsetof(PVHashEntry, exclusion_depth) == 13);
static_assert(offsetof(PVHashEntry, nodes) == 16);

// The entry's values were decided by the fifty-move count, at the count its key includes.
constexpr int HASH_FIFTY_DECIDED = 1;

constexpr i64 MIN_HASH_ENTRIES = 65536;  // 1 MiB, the smallest main hash
constexpr i64 PV_HASH_ENTRIES = 1048576;
constexpr size_t PV_HASH_BYTES = PV_HASH_ENTRIES * sizeof(PVHashEntry);

struct HashTables {
  HashEntry* table;
  PVHashEntry* pv_table;
  i64 entries;         // main-hash entries in use
  i64 mask;            // entries - 4
  size_t table_bytes;  // size of the main-hash mapping
  u16 date;
  int allocated;
  int private_memory;  // both tables in this process's own memory (one process only)
  // The table holds nothing but zeros: just made in shared memory (the system fills new regions
  // with them) or cleared, and no search has run since. Clearing it again would only touch all
  // of its pages ("uci" and "ucinewgame" clear, and the start-up does).
  int table_unwritten;
  int pv_table_unwritten;
};
extern HashTables hash;

inline HashEntry* hash_bucket(u64 key) { return hash.table + ((key >> 32) & u64(hash.mask)); }
inline PVHashEntry* pv_hash_group(u64 key) { return hash.pv_table + ((key >> 32) & 0xFFFFC); }

// The tables keep a mate or tablebase score counted from the node that stores it, not from the
// root of the search that found it: the same position is met at other plies and, in later
// searches, under other roots, and what it stores must stay true there. to_node_score turns a
// score of the node at `ply` into that form, to_root_score turns it back at a reader's ply. A
// bound beyond anything the node can reach (one that says nothing) stops at the end of its band,
// so that it fits the 16-bit fields and never changes band.
constexpr int to_node_score(int score, int ply) {
  if (score >= -TABLEBASE_BAND && score <= TABLEBASE_BAND) return score;  // nearly every score
  if (score > MATE_BAND) return score < MATE - ply ? score + ply : MATE;
  if (score < -MATE_BAND) return score > ply - MATE ? score - ply : -MATE;
  if (score > 0) return score < MATE_BAND - ply ? score + ply : MATE_BAND;
  return score > ply - MATE_BAND ? score - ply : -MATE_BAND;
}
constexpr int to_root_score(int score, int ply) {
  if (score >= -TABLEBASE_BAND && score <= TABLEBASE_BAND) return score;
  return score > 0 ? score - ply : score + ply;
}

// First matching entry of the bucket or group, or nullptr. An entry whose values the fifty-move
// count decided makes the current node's value count as so decided too.
HashEntry* probe_hash(u64 key);
PVHashEntry* probe_pv_hash(u64 key);
// The scores of an entry of the current position, at its ply.
inline int hash_low(const HashEntry& entry) { return to_root_score(entry.low, ply_index()); }
inline int hash_high(const HashEntry& entry) { return to_root_score(entry.high, ply_index()); }
inline int pv_hash_value(const PVHashEntry& entry) {
  return to_root_score(entry.value, ply_index());
}
inline int pv_hash_exclusion_value(const PVHashEntry& entry) {
  return to_root_score(entry.exclusion_value, ply_index());
}
// The move of the deepest entry of `key` with a move in either table (the main hash's on a tie),
// the PV read-out's next move; Move::none() when neither has one.
Move hash_best_move(u64 key);
// Per mille of a sample of the main hash written or found in the current search.
int hash_permille_used();
// Whether the main-hash entry of `key`, the current position, settles a zero-window node of
// `depth` at `beta`: an upper bound below beta or a lower bound at least beta, deep enough;
// *value is that bound. Other processes may store into the entry meanwhile, so its fields are
// read once and the answer comes from those copies. A found entry's date is refreshed.
bool hash_settles(u64 key, int beta, int depth, int* value);

// Stores for the position of the current PlyState (under its table key), its scores taken at
// its ply. A value the fifty-move count decided is kept only where the key includes the count.
void store_upper(int value, int depth);
void store_lower(Move move, int value, int depth);
void store_pv(Move move, int value, int depth, int exclusion_value, int exclusion_depth, int nodes);
// The same stores for an explicit key, with the values as the entry keeps them (tests).
void store_upper_key(u64 key, int value, int depth);
void store_lower_key(u64 key, Move move, int value, int depth);
void store_pv_key(u64 key, Move move, int value, int depth, int exclusion_value,
                  int exclusion_depth, int nodes);

void advance_date();
// A search is about to write into the tables (the stores note it themselves; a search also
// refreshes the dates of the entries it finds).
inline void hash_tables_written() { hash.table_unwritten = hash.pv_table_unwritten = 0; }
// The game reset's clearing: date 0, and in the first process date 1 and both tables zeroed.
void clear_hash_tables(bool first_process);

// Creates (first process) or opens (child) the tables named after `shared_id`. The first process
// makes the PV hash first and then the main hash as the largest power of two up to `entries`
// that the shared memory still holds, writing one "info string" line naming a reduced size.
// Returns false when nothing could be mapped (the first process then leaves no table behind).
bool allocate_hash(int shared_id, bool first_process, i64 entries, bool large_pages);
// Both tables in this process's own memory, for an engine that runs as one process because
// shared memory cannot hold them; the main hash as the largest power of two up to
// private_hash_entries(entries, available physical memory) that can be had. Drops shared tables
// made before. Returns false when nothing could be had.
bool allocate_private_hash(int shared_id, i64 entries);
// `entries` halved while a main hash of that many would take more than half of `available`
// bytes, down to MIN_HASH_ENTRIES (which 0 bytes gives); `entries` as it is when `available`
// is platform::MEMORY_UNKNOWN.
i64 private_hash_entries(i64 entries, u64 available);
// Unmaps (and in the first process removes) both tables, or frees private ones.
void release_hash(int shared_id, bool first_process);
