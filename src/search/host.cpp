/*
 * Defines search_host, whose routine pointers are all null until start-up code installs them.
 */
#include "search/host.hpp"

SearchHost search_host;
