/*
 * Defines the one process record, all zero until the start-up fills it.
 */
#include "platform/process.hpp"

ProcessInfo proc;
