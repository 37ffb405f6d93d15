// The UCI command loop and the option handling.
#pragma once

#include "board/types.hpp"

// The two things that tell the builds apart: the 32-bit build names itself without "x64" and
// stops Hash at what its address space can map.
constexpr bool WIDE_BUILD = sizeof(void*) == 8;
constexpr const char* ENGINE_NAME = WIDE_BUILD ? "Velk 2.1 x64" : "Velk 2.1";
constexpr int HASH_MAX_MIB = WIDE_BUILD ? 65536 : 1024;

constexpr int INPUT_LINE_SIZE = 65536;
extern char input_line[INPUT_LINE_SIZE];

// Reads one line from standard input and acts on it. Ends the process at end of input; option
// changes that restart the engine do not return.
void read_command();
// Dispatches one command line (what read_command does after reading). A command that ends the
// running search instead of being ignored by it waits, and the outermost call runs it after
// the search.
void execute_command(char* line);
// A command read during a search waits for the search to end.
bool command_waiting();

// atoi without its undefined overflow: leading blanks, a sign, digits; saturates far beyond
// the int range.
i64 read_integer(const char* p);
