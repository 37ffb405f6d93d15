/*
 * Defines sc in static storage, so integer fields without an initializer start at zero.
 */
#include "search/control.hpp"

SearchControl sc;
