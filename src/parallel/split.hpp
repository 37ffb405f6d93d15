// Single-process stand-in for split points: never enabled.
#pragma once

enum { SPLIT_DONE = 0, SPLIT_SEARCH = 1, SPLIT_CUTOFF = 2 };

struct SplitWalk {
  int ply;
  int pass;
  int index;
  int alpha_read;
};

inline bool splits_enabled() { return false; }
inline void open_split(int, int, int, int, int, int) {}
inline void defer_move(int, int, int, int, int, int) {}
inline void publish_split(int) {}
inline int split_next(SplitWalk&, int*, int*, int*, int*, int*) { return SPLIT_DONE; }
inline int split_result(SplitWalk&, int) { return 0; }
inline void split_raise_alpha(int, int) {}
inline void close_split(int, int) {}
inline void cancel_splits(int) {}
