// Syzygy endgame tablebases through Fathom: loading the tables, ranking the root moves, the
// probe inside the tree and the scores the results become (TABLEBASE_WIN in search/search.hpp).
// Built without Fathom (VELK_SYZYGY 0) nothing is ever loaded and every call is a no-op.
#pragma once

#include <cstddef>

#include "board/position.hpp"
#include "board/types.hpp"

#ifndef VELK_SYZYGY
#define VELK_SYZYGY 0
#endif
constexpr bool TABLEBASES_BUILT = VELK_SYZYGY != 0;

// The checksums verified at load: of the files to be used, in the order tables are looked for
// (fewer pieces first), each that still fits in what is left of this many bytes; the others are
// used on the strength of their layout alone. The hash is far faster than any disk, so the cost
// is the reading: the whole 3-4-5-piece set (939 MB) is verified, the 6-piece set (150 GB)
// could not be in a start of a few seconds.
constexpr u64 TABLEBASE_CHECKSUM_BUDGET = u64(1) << 30;

// The tables this process probes and how. One instance; a child copies the first process's
// settings from the shared block (follow_tablebases).
struct TablebaseState {
  int pieces = 0;       // positions with at most this many pieces are probed; 0: none
  int largest = 0;      // the largest piece count of the loaded tables
  int probe_depth = 2;  // half plies: the in-tree probe needs at least this much depth left
  int probe_limit = 7;  // SyzygyProbeLimit
  int rule50 = 1;       // Syzygy50MoveRule: a win the fifty-move rule spoils is a draw
  int generation = 0;   // of the shared settings this process has taken over
  u64 checksum_budget = TABLEBASE_CHECKSUM_BUDGET;  // first process, at load
  // The root of the current search (first process): whether the tables ranked its moves, and
  // the score their verdict is shown as.
  int root_ranked = 0;
  int root_score = 0;
};
extern TablebaseState tablebases;

// The lines of a load report; `say` writes one (an "info string" line with its line feed).
using TablebaseReport = void (*)(const char* line);

// First process, outside a search. Loads the tables of the SyzygyPath value `path` (`length`
// characters: folders separated by ':', ';' on Windows; empty or "<empty>" unloads them),
// reports what it found through `say` and hands the children the path it gave Fathom. Only
// regular files of a table's size rule, size, magic number and layout reach Fathom, whose
// checksum matches where the budget allowed reading them (TABLEBASE_CHECKSUM_BUDGET), through
// links in a private folder, so that nothing else in the folders is ever opened.
void load_tablebases(const char* path, size_t length, TablebaseReport say);
// First process, at its end: removes the folder of links to the tables that Fathom was given.
void release_tablebase_files();
// First process: the other options (SyzygyProbeDepth in plies, SyzygyProbeLimit in pieces,
// Syzygy50MoveRule); the children take them over with the path.
void set_tablebase_options(int probe_depth_plies, int probe_limit, bool rule50);
// A child outside a search: loads what the first process has loaded, when that changed.
void follow_tablebases();

// Start of a search (first process): when the root is in the tables, keeps in root_result.root_list
// only the moves that keep its best outcome (among those "searchmoves" allows) and notes the
// verdict. Also starts the search's hit count.
void rank_root_moves();
// The score the interface is shown for a root move scored `score`: the tables' verdict when the
// root is in them, unless the search has found a mate or a tablebase result itself.
int shown_root_score(int score);
// Successful probes of all processes in the current search.
i64 tablebase_hits();

// The tables' verdict on the current position at its fifty-move count, for tests and
// diagnostics: `wdl` from the side to move's view as Fathom counts (0 loss, 1 loss the rule
// saves, 2 draw, 3 win the rule spoils, 4 win) and `dtz` the plies to the next capture or pawn
// move (or mate) on the best line. False when no table has the position.
struct TablebaseVerdict {
  int wdl;
  int dtz;
};
bool probe_position(TablebaseVerdict& verdict);

namespace search_detail {

// What the tables say about a node: its value lies in low..high (a win: at least its score, the
// search may still find a mate; a loss: at most its score; a draw: exactly 0), and `settled`
// when that alone decides the node's window.
struct TablebaseBound {
  bool settled;
  int value;  // the tablebase score, at the node's ply
  int low;
  int high;
};

// The probe of a zero-window or PV node (window alpha..beta, `depth` half plies) that was just
// entered: true when the tables know the position. The result is stored in the main hash.
bool probe_tablebase_node(int alpha, int beta, int depth, TablebaseBound& bound);

// Only right after a capture or a pawn move (the tables count the fifty moves from there), with
// no castling rights and enough depth left; the piece count is looked at inside.
inline bool tablebase_bound(int alpha, int beta, int depth, TablebaseBound& bound) {
  const PlyState& st = cur();
  if (!tablebases.pieces || st.reversible_plies || depth < tablebases.probe_depth ||
      st.castle_flags)
    return false;
  return probe_tablebase_node(alpha, beta, depth, bound);
}

}  // namespace search_detail
