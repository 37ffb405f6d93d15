// The UCI options: one row each, in the order the "uci" listing gives them. The "uci" reply and
// the reading of "setoption" (frontend/setoption.cpp) both come from this table.
#pragma once

#include <cstddef>

#include "board/types.hpp"
#include "frontend/setoption.hpp"

enum class OptionType { check, spin, button, string };

// Which builds accept an option and whether the "uci" reply lists it.
enum class OptionShown { always, never, with_tablebases };

// A "setoption" value as the line gives it: the text after the word "value" with its trailing
// blanks dropped (empty when the line has none), and that text read as a number and as a check.
struct OptionValue {
  const char* text;
  size_t length;
  i64 number;    // read_integer of the text: 0 when it holds no number
  bool checked;  // its first word is "true"
};

// The range and default of a spin that only the running engine knows.
struct SpinListing {
  i64 max, default_value;
};

struct OptionRow {
  const char* name;  // words separated by one blank
  OptionType type;
  i64 min, max;       // spin: what values are clamped to (unused by the other types)
  i64 default_value;  // spin: the default; check: 0 or 1; strings default to empty
  // What a change does: stores the value and tells the caller what must follow (nothing, a
  // cleared hash, a restart). The functions are named after their effect.
  OptionAction (*apply)(const OptionRow& row, const OptionValue& value);
  OptionShown shown = OptionShown::always;
  SpinListing (*listing)() = nullptr;  // a spin whose listed max and default are known at run time

  i64 clamp(i64 value) const { return value < min ? min : value > max ? max : value; }
};

extern const OptionRow OPTION_TABLE[];
extern const size_t OPTION_COUNT;
