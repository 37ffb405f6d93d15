#include "search/control.hpp"

Options options;
SearchControl sc;
