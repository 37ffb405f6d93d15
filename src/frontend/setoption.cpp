#include "frontend/setoption.hpp"

#include <cstring>

#include "board/notation.hpp"
#include "frontend/option_table.hpp"
#include "frontend/uci.hpp"
#include "platform/output.hpp"
#include "search/tablebase.hpp"

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

const char* skip_blanks(const char* p) {
  while (is_blank(*p)) p++;
  return p;
}

// When the words at `p` spell `name` (an option's name or a keyword; any case, any run of blanks where the name has one) and
// end there, the position after them; otherwise nullptr.
const char* after_words(const char* p, const char* name) {
  while (*name) {
    if (*name == ' ') {
      if (!is_blank(*p)) return nullptr;
      p = skip_blanks(p);
      name++;
    } else {
      if (lower(*p) != lower(*name)) return nullptr;
      p++, name++;
    }
  }
  return *p && !is_blank(*p) ? nullptr : p;
}

bool accepted(const OptionRow& row) {
  return row.shown != OptionShown::with_tablebases || TABLEBASES_BUILT;
}

// The value that follows the name: the rest of the line after the word "value", trailing blanks
// dropped; empty when the word is missing.
OptionValue value_after(const char* p) {
  OptionValue v{"", 0, 0, false};
  p = skip_blanks(p);
  const char* value = after_words(p, "value");
  if (!value) return v;
  v.text = skip_blanks(value);
  v.length = strlen(v.text);
  while (v.length && is_blank(v.text[v.length - 1])) v.length--;
  v.number = read_integer(v.text);
  v.checked = after_words(v.text, "true") != nullptr;
  return v;
}

}  // namespace

OptionAction apply_setoption(const char* line) {
  const char* p = skip_blanks(line);
  while (*p && !is_blank(*p)) p++;  // "setoption" itself
  p = skip_blanks(p);
  if (const char* name = after_words(p, "name")) p = skip_blanks(name);
  for (size_t i = 0; i < OPTION_COUNT; i++) {
    const OptionRow& row = OPTION_TABLE[i];
    if (!accepted(row)) continue;
    if (const char* end = after_words(p, row.name)) return row.apply(row, value_after(end));
  }
  return OptionAction::none;
}

void write_option_listing() {
  for (size_t i = 0; i < OPTION_COUNT; i++) {
    const OptionRow& row = OPTION_TABLE[i];
    if (!accepted(row) || row.shown == OptionShown::never) continue;
    switch (row.type) {
      case OptionType::check:
        platform::say("option name %s type check default %s\n", row.name,
                      row.default_value ? "true" : "false");
        break;
      case OptionType::spin: {
        const SpinListing listed =
            row.listing ? row.listing() : SpinListing{row.max, row.default_value};
        platform::say("option name %s type spin min %lld max %lld default %lld\n", row.name,
                      (long long)row.min, (long long)listed.max, (long long)listed.default_value);
        break;
      }
      case OptionType::button:
        platform::say("option name %s type button\n", row.name);
        break;
      case OptionType::string:
        platform::say("option name %s type string default <empty>\n", row.name);
    }
  }
}
