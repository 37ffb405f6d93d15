// The shared block: the configuration a new child reads, one ProcessBlock per process with its
// message flags and split points, and each process's node count. Its layout is binding between
// the processes, so every size and offset is pinned below.
#pragma once

#include <csetjmp>
#include <cstddef>

#include "board/types.hpp"

// The Threads option's limit: every process has its block here, whether it runs or not.
constexpr int MAX_PROCESSES = 64;
constexpr int SPLIT_POINTS = 128;  // one per ply of the owner's stack
constexpr int SPLIT_MOVES = 256;
constexpr int SNAPSHOT_KEYS = 101;
constexpr int SNAPSHOT_KILLER_PLIES = 5;

// Message bits of ProcessBlock::flags.
constexpr i32 MSG_STOP = 2;  // abandon the move being searched
constexpr i32 MSG_CUTOFF = 4;
constexpr i32 MSG_QUIT = 8;      // end the process
constexpr i32 MSG_WAKE_UP = 16;  // a split point has work: look again

// SplitMove::state bits.
constexpr u8 MOVE_TAKEN = 2;
constexpr u8 MOVE_DONE = 4;

struct SplitMove {
  i32 score;  // from the split node's side, valid when done
  u16 move;   // 0 in the record after the last
  u8 depth;   // first (possibly reduced) search
  u8 full_depth;
  u8 stage;  // picker stage when the move was deferred (informational)
  u8 extension;
  u8 owner;  // process that took the record
  u8 state;
};
static_assert(sizeof(SplitMove) == 12);
static_assert(offsetof(SplitMove, move) == 4 && offsetof(SplitMove, depth) == 6);
static_assert(offsetof(SplitMove, full_depth) == 7 && offsetof(SplitMove, stage) == 8);
static_assert(offsetof(SplitMove, extension) == 9 && offsetof(SplitMove, owner) == 10);
static_assert(offsetof(SplitMove, state) == 11);

struct SplitKillers {
  i32 first;
  i32 second;
};

// The owner's position when the split point was opened.
struct Snapshot {
  PlyState ply_state;
  Board board;
  u64 keys[SNAPSHOT_KEYS];                      // oldest first, ending with the node's key
  SplitKillers killers[SNAPSHOT_KILLER_PLIES];  // records ply+1 .. ply+5
  i32 key_count;                                // keys held minus one
  i32 date;                                     // the owner's hash date
};
static_assert(sizeof(Snapshot) == sizeof(PlyState) + 1048);
static_assert(offsetof(Snapshot, board) == sizeof(PlyState));
static_assert(offsetof(Snapshot, keys) == sizeof(PlyState) + 192);
static_assert(offsetof(Snapshot, killers) == sizeof(PlyState) + 1000);
static_assert(offsetof(Snapshot, key_count) == sizeof(PlyState) + 1040);
static_assert(offsetof(Snapshot, date) == sizeof(PlyState) + 1044);

// The owner's saved context: room for the 64-bit systems' jmp_buf (256 bytes on 64-bit Windows,
// 16-aligned there) or for the 32-bit one (16 words). Its alignment also places the split
// points inside a ProcessBlock.
constexpr bool WIDE_LAYOUT = sizeof(void*) == 8;
constexpr size_t RESUME_BYTES = WIDE_LAYOUT ? 256 : 64;
constexpr size_t RESUME_ALIGN = WIDE_LAYOUT ? 16 : 4;
static_assert(sizeof(jmp_buf) <= RESUME_BYTES, "the saved context must fit the resume field");
static_assert(alignof(jmp_buf) <= RESUME_ALIGN, "the resume field must be aligned for jmp_buf");

struct SplitPoint {
  i32 lock;      // 0 free, 1 held
  i32 active;    // published and not yet closed
  i32 finished;  // closed: no more work handed out, no result wanted
  i32 pv_node;
  i32 count;     // records in moves
  i32 position;  // record the owner is at in its first pass
  SplitMove moves[SPLIT_MOVES];
  i32 depth;
  i32 alpha;
  i32 beta;
  i32 hash_move_extension;
  u64 helpers;  // bit i: process i has joined
  i32 best_move;
  i32 fifty_decided;  // a helper's move had a value the fifty-move count decided
  alignas(RESUME_ALIGN) unsigned char resume[RESUME_BYTES];
  Snapshot snapshot;
};
static_assert(sizeof(SplitPoint) == (WIDE_LAYOUT ? 6032 : 5824));
static_assert(offsetof(SplitPoint, active) == 4 && offsetof(SplitPoint, finished) == 8);
static_assert(offsetof(SplitPoint, pv_node) == 12 && offsetof(SplitPoint, count) == 16);
static_assert(offsetof(SplitPoint, position) == 20 && offsetof(SplitPoint, moves) == 24);
static_assert(offsetof(SplitPoint, depth) == 3096 && offsetof(SplitPoint, alpha) == 3100);
static_assert(offsetof(SplitPoint, beta) == 3104);
static_assert(offsetof(SplitPoint, hash_move_extension) == 3108);
static_assert(offsetof(SplitPoint, helpers) == 3112 && offsetof(SplitPoint, best_move) == 3120);
static_assert(offsetof(SplitPoint, fifty_decided) == 3124);
static_assert(offsetof(SplitPoint, resume) == (WIDE_LAYOUT ? 3136 : 3128));
static_assert(offsetof(SplitPoint, snapshot) == (WIDE_LAYOUT ? 3392 : 3192));

struct ProcessBlock {
  i32 active;          // searching (process 0: a search runs; a child: it searches a split move)
  i32 flags;           // MSG_* bits
  u64 open_splits[2];  // bit j: split point j open for helpers
  SplitPoint split[SPLIT_POINTS];  // 64-bit: 8 bytes of padding before, from the alignment
};
static_assert(sizeof(ProcessBlock) == (WIDE_LAYOUT ? 772128 : 745496));
static_assert(offsetof(ProcessBlock, flags) == 4 && offsetof(ProcessBlock, open_splits) == 8);
static_assert(offsetof(ProcessBlock, split) == (WIDE_LAYOUT ? 32 : 24));

// The tablebase settings of the first process, which the children follow (search/tablebase.cpp
// writes and reads them), and the probe count of all processes.
// 64 KiB in all: room for any path a setoption line (at most 65535 characters) can carry.
constexpr int TABLEBASE_PATH_BYTES = 65512;
struct TablebaseShare {
  i64 hits;         // successful probes in the current search, all processes
  i32 generation;   // raised after every change of the fields below
  i32 probe_depth;  // half plies
  i32 probe_limit;  // pieces
  i32 rule50;       // Syzygy50MoveRule
  char path[TABLEBASE_PATH_BYTES];
};
static_assert(sizeof(TablebaseShare) == 65536);
static_assert(offsetof(TablebaseShare, generation) == 8 && offsetof(TablebaseShare, path) == 24);

// Appended after the tablebase settings: every process publishes its node counter on a cache line
// of its own. A single shared word, added to by every process every 16 nodes, kept the block's
// first line (which also holds process 0's active word, message flags and open split points)
// moving between the processors all the time.
constexpr size_t CACHE_LINE = 64;
struct NodeSlot {
  u64 nodes;  // the process's node counter as of its last publication (never reset: it only grows)
  unsigned char unused[CACHE_LINE - sizeof(u64)];
};
static_assert(sizeof(NodeSlot) == CACHE_LINE);
// The process blocks and the tablebase settings end here; the slots start on the next line
// boundary (the mapping is page-aligned).
constexpr size_t PROCESS_BLOCKS_END = 16 + MAX_PROCESSES * sizeof(ProcessBlock);
constexpr size_t TABLEBASES_END = PROCESS_BLOCKS_END + sizeof(TablebaseShare);
constexpr size_t NODE_SLOTS_PAD = CACHE_LINE - TABLEBASES_END % CACHE_LINE;

struct SharedBlock {
  // The first process's rule for the helpers, set at the start of each search: they open split
  // points of their own while searching a split point's move. Read when a move is taken.
  i32 split_in_helpers;
  i32 unused;         // held the shared node count once (see node_slots); kept for the offsets
  i32 hash_entries;   // low 32 bits of the main-hash entry count, for new children
  i32 process_count;  // for new children
  ProcessBlock process[MAX_PROCESSES];
  // Appended: tablebases.
  TablebaseShare tablebases;
  // Appended: per-process node counts.
  unsigned char node_slots_pad[NODE_SLOTS_PAD];
  NodeSlot node_slots[MAX_PROCESSES];
};
static_assert(PROCESS_BLOCKS_END == (WIDE_LAYOUT ? 49416208 : 47711760));
static_assert(sizeof(SharedBlock) == (WIDE_LAYOUT ? 49485888 : 47781440));
static_assert(offsetof(SharedBlock, split_in_helpers) == 0);
static_assert(offsetof(SharedBlock, hash_entries) == 8);
static_assert(offsetof(SharedBlock, process_count) == 12);
static_assert(offsetof(SharedBlock, process) == 16);
static_assert(MAX_PROCESSES <= 64, "SplitPoint::helpers has a bit for each process");
static_assert(offsetof(SharedBlock, tablebases) == (WIDE_LAYOUT ? 49416208 : 47711760));
static_assert(offsetof(SharedBlock, node_slots) == (WIDE_LAYOUT ? 49481792 : 47777344));
static_assert(offsetof(SharedBlock, node_slots) % CACHE_LINE == 0);

struct SharedState {
  SharedBlock* block;  // the mapped block (tests may point it at private memory)
  u64 nodes_at_last_publish;  // pos.nodes when it was last published
  // First process: the process blocks 0 .. reserved_processes - 1 have their space in shared
  // memory (all of them in private memory). The others are never touched: an engine with few
  // processes keeps /dev/shm free of the 64 blocks it may never use.
  int reserved_processes;
  // First process: each child's published count when the current search began.
  u64 search_base[MAX_PROCESSES];
};
extern SharedState shared_state;

// First process: creates the region (zeroed) and writes the header from hash_entries and
// process_count. Child: opens the region of process `shared_id`. False when that fails.
bool attach_shared_block(int shared_id, bool first_process, i64 hash_entries, int process_count);
// First process: reserves the blocks of processes 0 .. count - 1 (the header and the appended
// parts are reserved with the region). False when /dev/shm has no room for them; the blocks
// reserved before stay usable.
bool reserve_process_blocks(int count);
// No shared memory to be had: the block in this process's own memory, for an engine that runs
// as one process.
void attach_private_shared_block(i64 hash_entries, int process_count);
// The header is written with the main hash as it was actually made (a reduced one included),
// before children start. Its entry field holds the low 32 bits of the count; the count is a power
// of two from 2^16 to 2^32, which those bits name uniquely when read unsigned (0 is 2^32), so
// header_hash_entries gives a child the full count even for 32768 and 65536 MiB.
void write_shared_header(i64 hash_entries, int process_count);
i64 header_hash_entries();
// Every reserved ProcessBlock's active and flags words 0, every split point's lock and active
// word 0.
void clear_process_blocks();

inline ProcessBlock& process_block(int index) { return shared_state.block->process[index]; }

// Word operations on the shared block. Plain loads are enough for readers; writers that other
// processes race with go through these.
inline i32 load_word(const i32& w) { return __atomic_load_n(&w, __ATOMIC_ACQUIRE); }
inline i32 exchange_word(i32& w, i32 v) { return __atomic_exchange_n(&w, v, __ATOMIC_ACQ_REL); }
inline void or_word(i32& w, i32 bits) { __atomic_fetch_or(&w, bits, __ATOMIC_ACQ_REL); }
// Clears `bit` (one bit) and says whether it was set.
inline bool test_and_clear(i32& w, i32 bit) {
  return (__atomic_fetch_and(&w, ~bit, __ATOMIC_ACQ_REL) & bit) != 0;
}
// A message bit is read plainly first: in the usual case it is not set for the receiver (or
// already set for the sender), and the locked operation, which takes the line away from the
// other side, is skipped.
inline bool take_message(i32& flags, i32 bit) {
  return (load_word(flags) & bit) && test_and_clear(flags, bit);
}
inline void set_active(int index, i32 v) { exchange_word(process_block(index).active, v); }
inline bool is_active(int index) { return load_word(process_block(index).active) != 0; }
inline void send_message(int index, i32 bits) {
  i32& flags = process_block(index).flags;
  if ((load_word(flags) & bits) != bits) or_word(flags, bits);
}

// Spin lock of a split point: compare-and-exchange 0 -> 1; while it is held, plain reads with
// a pause between them. Released by a plain store with release order.
void acquire_lock(i32& lock);
inline void release_lock(i32& lock) { __atomic_store_n(&lock, 0, __ATOMIC_RELEASE); }

// Publishes the own node counter in its slot, then reads the messages (helper_step with
// in_search 1): a stop jumps out of the search, a quit ends the process. The searches call it at
// node entry once pos.nodes has grown by 16 or more since shared_state.nodes_at_last_publish.
void publish_nodes_and_read_messages();
// Start of a search in the first process: its own counter to 0, and every child's published
// count taken as that child's start.
void reset_node_counters();
// The nodes of the current search, all processes together (the helpers' last 15 may be
// missing).
i64 shared_node_count();
// The own ProcessBlock's active word.
void set_own_active(int value);
