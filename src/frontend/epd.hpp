#pragma once

#include <cstdio>

// Batch analysis of an open "op.epd": N ms per position.
void batch_analysis(int n, FILE* file);
