/*
 * Holds the shared search-control records; fields without a default start at zero.
 */
#include "search/control.hpp"

SearchSettings search_settings;
SearchLimits limits;
RootResult root_result;
IterationSignals signals;
SearchSession session;
IoFlags io;
