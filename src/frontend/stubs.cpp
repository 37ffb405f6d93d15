// Stand-ins for the diagnostics still being written; this file goes when they land.
#include "frontend/diagnostics.hpp"

void eval_command() {}

void perft_command(const char*) {}
