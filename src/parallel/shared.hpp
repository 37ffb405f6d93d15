// Single-process stand-in for the shared block: node counting and the active word.
#pragma once

#include "board/types.hpp"

struct SharedState {
  u64 flushed_nodes;
  i64 nodes;
  int active;
};
extern SharedState shared_state;

void flush_nodes();
void set_own_active(int value);
void reset_node_counters();
i64 shared_node_count();
