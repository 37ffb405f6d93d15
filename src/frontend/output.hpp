// What the engine tells the interface about a search.
#pragma once

void write_info(int depth, int alpha, int beta, int score);
void write_multipv(int depth, int last_index);
// The final "info nodes" and "bestmove" lines (and the settling of the time account).
void write_result();
// "cp N" or "mate N" for a score; `out` needs 16 bytes.
void score_text(int score, char* out);
