// Split points: a node of the first process's search lists its later moves in shared memory,
// idle children take single moves, search them in their own processes and write the scores
// back, while the owner walks the list itself and takes back what a helper has not finished.
// With "Split in helpers" on, a helper searching such a move opens split points of its own in
// that subtree, by the same rules, and other idle children join them.
#pragma once

#include <csetjmp>

#include "parallel/shared.hpp"

// The context a search jumps to (value 1) when it must stop. The first process's driver (and the
// batch analysis) sets it for its searches; a helper sets it in helper_step around the move it
// searches.
extern jmp_buf search_abort;

// ---- The one call from the parallel layer up into the search ----
// Searches `move` from the current position (side `side` to move, at any ply) the way a
// deferred move is searched: make; PV node: v = -zero-window(-alpha, depth), re-searched with
// the PV search (-beta, -alpha, full_depth) when v > alpha; zero-window node: v = -zero-window
// (1 - beta, depth), re-searched at full_depth with FLAG_NO_NULL when v >= beta and depth <
// full_depth; unmake. Flags of the first search: child_flags(extension, CHILD_FLAGS). Returns v.
// The search's routine (search_split_move) is installed here at start-up, before a helper
// takes a move.
using SplitMoveSearch = int (*)(Color side, Move move, int depth, int full_depth, int extension,
                                int alpha, int beta, int pv_node);
extern SplitMoveSearch split_move_search;

// ---- Owner side (process 0, and helpers when they split) ----
// With two or more processes: process 0, and a helper searching a split point's move while the
// helpers' rule is on. The search then may open split points (from its minimum depth on).
bool splits_enabled();
// Process 0 at the start of a search: whether helpers open split points in the moves they take
// from then on (the "Split in helpers" option).
void set_split_in_helpers(bool on);
// Prepares split point `ply` and saves the snapshot of the current position (record, board, key
// history tail, killers of the next five plies, reversible count, hash date). A zero-window
// node passes alpha = beta - 1.
void open_split(int ply, int pv_node, int alpha, int beta, int depth, int hash_move_extension);
// A PV node still searching on its own writes every raise of its alpha here.
void split_raise_alpha(int ply, int alpha);
// Appends a record (not visible to helpers yet).
void defer_move(int ply, Move move, int depth, int full_depth, PickerStage stage, int extension);
// Opens the split point to helpers. Returns with the split point's lock held, ready for the
// walk.
void publish_split(int ply);

// The owner's two passes over the records. Start with SplitWalk{ply, 0, 0, 0, Move::none()}
// right after publish_split and call split_next until it returns something other than
// SPLIT_SEARCH:
//   SPLIT_SEARCH: the lock is released; search *move with *depth, *full_depth, *extension and
//     the window (*alpha, beta) (zero-window nodes: alpha = beta - 1), then hand the score to
//     split_result. A zero-window node first looks at its hash entry: when that settles the node
//     it calls close_split(ply, 0) and returns the bound instead.
//   SPLIT_CUTOFF: a finished record scored >= beta: its move is in *move and its score in
//     *alpha. The split point is closed and the lock released.
//   SPLIT_DONE: every record is done; closed, lock released. *alpha is the split point's final
//     alpha. A PV node's value is the larger of its own alpha and that one; when the split
//     point's is larger, a helper raised it and w.best_move is the node's best move.
// With SPLIT_SEARCH and SPLIT_DONE, w.best_move is the split point's best move as it stood with
// the alpha read (0 when no result has raised it).
enum SplitNext { SPLIT_SEARCH = 0, SPLIT_CUTOFF = 1, SPLIT_DONE = 2 };
struct SplitWalk {
  int ply;
  int pass;        // 0: own records in order; 1: takeover of records helpers have not finished
  int index;       // record being searched / examined next
  int alpha_read;  // the split point's alpha when the move was handed out
  Move best_move;  // the split point's best move at that time
};
int split_next(SplitWalk& w, Move* move, int* depth, int* full_depth, int* extension, int* alpha);
// Stores the owner's score for the record split_next handed out. A PV node whose score is above
// w.alpha_read raises the split point's alpha and best_move (the search makes the move its best
// move then). Returns 1 on a cutoff (score >= beta: split point closed, lock released), else 0
// with the lock held for the next split_next.
int split_result(SplitWalk& w, int score);

// The owner's context at a published split point: the searches save it right after
// publish_split. When a helper's move reaches beta, the owner is sent back there from wherever
// it is below the node (value 1) and ends the node with that cutoff at once.
jmp_buf& split_resume(int ply);
// After the jump: puts the split node's position back, closes the split points from `ply` on
// and returns the move that reached beta (the split point's best move).
Move resume_at_split(int ply);

// Closes split point `ply` (locked: the caller holds its lock and keeps it): helpers still on
// one of its records are told to stop; no more work is handed out.
void close_split(int ply, int locked);
// Closes every own split point from `from_ply` to 127 (0 after an abort and at restarts).
void cancel_splits(int from_ply);

// Snapshot copies of the own stack: save_snapshot stores the current position in split point
// `ply`; restore_snapshot puts it back as record `ply` (the root search keeps its position in
// split point 0 this way).
void save_snapshot(int ply);
void restore_snapshot(int ply);

// ---- Helper side ----
// One pass of the helper loop: messages (stop: jump to search_abort when in_search; cutoff:
// resume at the own split point a helper settled; quit: end the process), then, in a child
// outside a search, look for work in the offered split points and search one record. Children call it with 0 forever; publish_nodes_and_read_messages calls it
// with 1.
void helper_step(int in_search);
// The merit of joining a split point at record k (k >= 1); exposed for tests.
int split_merit(int position, int k, int depth, int hash_move_extension, int helpers);
// The split point a helper would join now, its owner and the record it would take; 0 when none
// (split points 1..63 only). Only process 0's are looked at unless helpers split. Exposed for
// tests.
int choose_split(int* owner, int* record);
