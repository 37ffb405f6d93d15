/*
 * Points the hooks of search_host at front-end functions, so the search can poll input and report
 * lines and results through them, and gives the split code its move search.
 */
#include "frontend/connect.hpp"

#include "board/types.hpp"
#include "frontend/go.hpp"
#include "frontend/output.hpp"
#include "parallel/split.hpp"
#include "search/host.hpp"
#include "search/search.hpp"

void connect_layers() {
  search_host.poll = poll_input;
  search_host.poll_at_root = poll_input_at_root;
  search_host.iteration_started = write_iteration_start;
  search_host.root_move_started = note_root_move;
  search_host.best_line = write_info;
  search_host.multipv_lines = write_multipv;
  search_host.result = write_result;
  split_move_search = search_split_move;
}
