#include "parallel/shared.hpp"

#include "board/position.hpp"

SharedState shared_state;

void flush_nodes() {
  shared_state.nodes += i64(pos.nodes - shared_state.flushed_nodes);
  shared_state.flushed_nodes = pos.nodes;
}

void set_own_active(int value) { shared_state.active = value; }

void reset_node_counters() {
  pos.nodes = 0;
  shared_state.flushed_nodes = 0;
  shared_state.nodes = 0;
}

i64 shared_node_count() {
  flush_nodes();
  return shared_state.nodes;
}
