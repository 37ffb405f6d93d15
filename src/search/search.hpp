// The search routines; each exists for White and for Black to move.
#pragma once

#include <csetjmp>

#include "board/types.hpp"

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

// Root and driver.
void build_root_list();
void iterate();
int search_root(int alpha, int beta, int depth);
int search_root_multipv(int depth);
// Empties records 1..127 before every iteration and root move.
void clear_line_records();

// Where a stopped search lands (the root driver, the batch analysis, a helper's move).
extern jmp_buf search_abort;

// Input polling and the time check of the first process; implemented by the front end.
void poll_input(int hard_only);
void poll_input_at_root();
// "go nodes": ends the search once all processes together have counted sc.node_limit nodes.
void check_node_limit();
// Ends the running search as "stop" does ("go mate" met at the root).
[[noreturn]] void stop_search();
