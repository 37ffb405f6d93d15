// The results of full evaluations, kept per process by position key. A position met again (a
// transposition, or a move searched once more after others, as after internal iterative
// deepening) takes its evaluation from here instead of computing it again. An entry holds
// everything the evaluation leaves in the record, so a hit leaves the record as a computation
// would; it is fully determined by its key (the evaluation reads nothing else, but for the
// fifty-move damping, which the cache leaves out), so the size moves only the hit rate.
#pragma once

#include "board/types.hpp"

struct alignas(64) EvalCacheEntry {
  u64 key;
  Bitboard attacks[2];
  Bitboard blockers[2];
  Bitboard passers;
  Bitboard threats;
  i32 positional_sum;
  i16 static_eval;
  u16 unused;
};
static_assert(sizeof(EvalCacheEntry) == 64);

// 2^13 entries, 512 KiB per process: the lookup of every evaluation must stay in the
// processor's caches, so a larger table that hits more often costs more than it saves.
constexpr int EVAL_CACHE_BITS = 13;
constexpr u64 EVAL_CACHE_MASK = (u64(1) << EVAL_CACHE_BITS) - 1;
extern EvalCacheEntry eval_cache[1 << EVAL_CACHE_BITS];

inline EvalCacheEntry& eval_cache_slot(u64 key) { return eval_cache[key & EVAL_CACHE_MASK]; }
