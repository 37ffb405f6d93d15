// What the engine tells the interface about a search: the lines the search reports through its
// host, and the score text.
#pragma once

// "info depth N": a root search of `depth` plies begins.
void write_iteration_start(int depth);
// The root's best line: depth in plies, the window it was searched with, its score.
void write_info(int depth, int alpha, int beta, int score);
// The multi-PV lines scored so far, each with the depth it was searched to.
void write_multipv();
// The final info line and "bestmove" (and the settling of the time account).
void write_result();

// "cp N" or "mate N" for a score; `out` needs 16 bytes.
void score_text(int score, char* out);
