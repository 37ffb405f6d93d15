// Ending a running search from inside it.
#include <csetjmp>

#include "parallel/shared.hpp"
#include "parallel/split.hpp"
#include "search/control.hpp"
#include "search/search.hpp"

void stop_search() {
  session.stop_requested = 1;
  longjmp(search_abort, 1);
}

void check_node_limit() {
  if (shared_node_count() >= limits.node_limit) stop_search();
}
