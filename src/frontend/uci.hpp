// The UCI command loop and the option handling.
#pragma once

constexpr int INPUT_LINE_SIZE = 65536;
extern char input_line[INPUT_LINE_SIZE];

// Reads one line from standard input and acts on it. Ends the process at end of input; option
// changes that restart the engine do not return.
void read_command();
// Dispatches one command line (what read_command does after reading).
void execute_command(char* line);
