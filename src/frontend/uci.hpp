// The UCI command loop and the option handling.
#pragma once

constexpr int INPUT_LINE_SIZE = 65536;
extern char input_line[INPUT_LINE_SIZE];

// Reads one line from standard input and acts on it. Ends the process at end of input; option
// changes that restart the engine do not return.
void read_command();
// Dispatches one command line (what read_command does after reading).
void execute_command(char* line);

// What a "setoption" line asks of the caller once its values are stored.
enum class OptionAction { none, clear_hash, restart };
// Stores the values a "setoption" line sets (options, sc.stop_requested) and tells whether the
// game must be reset with a cleared hash or the engine restarted. Reading stops at the option
// that clears or restarts.
OptionAction apply_setoption(const char* line);
