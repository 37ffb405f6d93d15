// The go command, time control and the input polling of a running search.
#pragma once

void go_command(const char* line);
// The limits of a go line (what go_command does before it starts the search).
void parse_go(const char* line);
// Returns 1 when the search must stop (elapsed ms; hard_only 1 inside the tree).
int time_check(int elapsed, int hard_only);
// The ponder-hit rule of "ponderhit".
void ponder_hit();
