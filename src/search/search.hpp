// The search routines; each exists for White and for Black to move.
#pragma once

#include "board/score.hpp"
#include "board/types.hpp"
#include "search/control.hpp"

// Scores: MATE and TABLEBASE_WIN in board/score.hpp. A tablebase win that the fifty-move rule
// turns into a draw (a "cursed" win) scores 0 with Syzygy50MoveRule on and TABLEBASE_CURSED_WIN
// with it off; a loss it saves, the negative of that.
constexpr int TABLEBASE_CURSED_WIN = 20;

// The flags word of a search call: the hash move (the excluded move for the excluded-move
// searches) in bits 0-15, the extension of the move that led to the node in bits 16-19, and
// these flags.
constexpr int FLAG_PROBE_HASH = 0x100000;
constexpr int FLAG_LIMITS = 0x200000;    // mate-distance bounds and draw rules on entry
constexpr int FLAG_EVALUATE = 0x400000;  // the node is not evaluated yet
constexpr int FLAG_NO_NULL = 0x800000;
constexpr int FLAG_NO_KILLER = 0x1000000;
constexpr int FLAG_NEED_MOVE = 0x2000000;  // a hash bound without a move does not settle the node

// The flag words of child searches.
constexpr int CHILD_FLAGS = FLAG_PROBE_HASH | FLAG_LIMITS | FLAG_EVALUATE;
// The full-depth re-search after a reduced search that failed high.
constexpr int CHILD_FLAGS_NO_NULL = CHILD_FLAGS | FLAG_NO_NULL;
// A child the parent has evaluated already.
constexpr int EVALUATED_CHILD_FLAGS = FLAG_PROBE_HASH | FLAG_LIMITS;
// The internal iterative deepening search of a zero-window node (with its hash move).
constexpr int IID_FLAGS = FLAG_PROBE_HASH | FLAG_NO_NULL | FLAG_NO_KILLER | FLAG_NEED_MOVE;
static_assert(CHILD_FLAGS == 0x700000 && CHILD_FLAGS_NO_NULL == 0xF00000 &&
              EVALUATED_CHILD_FLAGS == 0x300000 && IID_FLAGS == 0x3900000);

constexpr int child_flags(int extension, int word) { return (extension << 16) | word; }
// A flags word that carries a move (the hash move, or the move to exclude) in its low bits.
constexpr int with_move(int word, Move move) { return word | move.code(); }
constexpr Move flags_move(int flags) { return Move(u16(flags)); }
constexpr int flags_extension(int flags) { return (flags >> 16) & 15; }

template <Color Us>
int quiesce(int alpha, int beta, int depth, int flags);
template <Color Us>
int quiesce_in_check(int alpha, int beta, int depth, int flags);
template <Color Us>
int search_zero_window(int beta, int depth, int flags);
template <Color Us>
int search_in_check(int beta, int depth, int flags);
template <Color Us>
int search_excluding(int beta, int depth, int flags);
template <Color Us>
int search_excluding_in_check(int beta, int depth, int flags);
template <Color Us>
int search_pv(int alpha, int beta, int depth, int flags);

// A line the search collected from the root: the moves that gave its score, as far as the nodes
// on it searched (a node settled by a table, or searched by a helper, ends it early).
struct CollectedLine {
  Move moves[MAX_PLY];
  int length;
  int depth;  // the iteration (plies) that gave it; 0: none yet
};
// The collected lines of the root's best move and of the MultiPV lines (line i beside the i-th
// entry of root_result.multipv_list). Written by the root searches, read by the output.
struct RootLines {
  CollectedLine best;
  CollectedLine multipv[MULTIPV_CAPACITY];
};
extern RootLines root_lines;
// Forgets the lines of the previous search (the root list is built anew).
void clear_root_lines();

// The current position is drawn by the fifty-move rule or a repetition, as the search scores it.
bool drawn_by_rule();

// Root and driver.
void build_root_list();
void iterate();
int search_root(int alpha, int beta, int depth);
int search_root_multipv(int depth);
// Empties records 1..127 before every iteration and root move.
void clear_line_records();
// The deepest ply evaluated since records 1..127 were last emptied (the consecutive records
// from 1 on whose attack sets are made), at most the last ply a line reaches (LAST_PLY).
int selective_depth();
// Sets root_best_score with the depth (plies) it comes from, the selective depth reached now
// and whether it is only a lower bound.
void note_root_best(int score, int depth, bool lower);

// The root position (record 0, the board, the history index), kept before a search a stop may
// interrupt and put back, with record 0 current, after the stop lands at search_abort.
void save_root();
void restore_root();
// Runs `write` (the result's output) with the position a held result was found in on the board,
// its castling geometry included, and puts the current position back after it: the interface
// may have sent another position before it asked for the result.
void in_held_result_position(void (*write)());
// Where a stopped search lands, at search_abort: the root position back, the own split points
// closed and the process idle.
void land_after_abort();
// A new game: the root result and the iterations' values a search hands to the next one (the
// instant-move rule's depth, scores and speed) are cleared.
void forget_past_searches();
// Start of a search in the first process: the tables count as written (so that the next
// clearing of the tables does not skip them), and the node counts and the input poll start
// from 0.
void start_search_counts();

// The search of one move taken from a split point (SplitMoveSearch, parallel/split.hpp).
int search_split_move(Color side, Move move, int depth, int full_depth, int extension, int alpha,
                      int beta, int pv_node);

// "go nodes": ends the search once all processes together have counted limits.node_limit nodes.
void check_node_limit();
// Ends the running search as "stop" does (at the jump point search_abort).
[[noreturn]] void stop_search();
