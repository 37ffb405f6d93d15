// What the engine tells the interface about a search: the search's reports (declared with the
// search, which calls them) and the score text.
#pragma once

#include "search/search.hpp"

// "cp N" or "mate N" for a score; `out` needs 16 bytes.
void score_text(int score, char* out);
