/*
 * Holds the storage for collected lines and the root lines' reset.
 */
#include "search/lines.hpp"

#include "search/common.hpp"

namespace search_detail {
LineTable line_table;
}

RootLines root_lines;

// Zero length empties a line; its old moves stay in place.
void clear_root_lines() {
  root_lines.best.length = root_lines.best.depth = 0;
  for (CollectedLine& line : root_lines.multipv) line.length = line.depth = 0;
}

bool drawn_by_rule() { return search_detail::draw_by_rule(); }
