// Lines outside UCI that testers use: d, eval, perft N, bench [depth].
#pragma once

void display_command();
void eval_command();
void perft_command(const char* line);
void bench_command(const char* line);
