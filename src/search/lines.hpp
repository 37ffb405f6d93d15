// The lines the search collects while it runs: a triangular table, one row per ply, that a PV
// node fills from its child's row whenever a move raises alpha. Plain arrays only: a stop or a
// helper's cutoff jumps across the nodes that write them.
#pragma once

#include "board/position.hpp"
#include "search/search.hpp"

namespace search_detail {

struct LineTable {
  Move move[MAX_PLY][MAX_PLY];  // row p: the line from ply p on
  u8 length[MAX_PLY];
};
extern LineTable line_table;

inline void clear_line(int ply) { line_table.length[ply] = 0; }

// The node at `ply` has `move` as its best move so far: its line is the move and the line its
// child (a PV search at ply + 1, just returned) collected.
inline void take_child_line(int ply, Move move) {
  Move* row = line_table.move[ply];
  row[0] = move;
  int n = 0;
  if (ply + 1 < MAX_PLY) {
    const Move* child = line_table.move[ply + 1];
    const int child_length = line_table.length[ply + 1];
    for (; n < child_length && n + 1 < MAX_PLY - ply; n++) row[n + 1] = child[n];
  }
  line_table.length[ply] = u8(n + 1);
}

// The node's best move came from another process, whose line this one never saw.
inline void take_single_move(int ply, Move move) {
  line_table.move[ply][0] = move;
  line_table.length[ply] = 1;
}

// A root line: `move` and what the root's child collected.
inline void set_root_line(CollectedLine& line, Move move, int depth) {
  take_child_line(0, move);
  line.length = line_table.length[0];
  for (int i = 0; i < line.length; i++) line.moves[i] = line_table.move[0][i];
  line.depth = depth;
}

}  // namespace search_detail
