// The "setoption" command and the option lines of the "uci" reply, both read from the option
// table (frontend/option_table.cpp).
#pragma once

// What a "setoption" line asks of the caller once its value is stored.
enum class OptionAction { none, clear_hash, restart };

// Reads `setoption name <id> [value <x>]`: the name may hold blanks and is matched without
// regard to case, any run of blanks separates words, and the value is the rest of the line.
// Stores the value through the option's row (options, search settings, session.stop_requested) and
// tells whether the game must be reset with a cleared hash or the engine restarted. A line
// naming no option changes nothing.
OptionAction apply_setoption(const char* line);

// Writes the "option name ..." lines of the "uci" reply.
void write_option_listing();
