#include "frontend/uci.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "board/castling.hpp"
#include "board/notation.hpp"
#include "frontend/diagnostics.hpp"
#include "frontend/epd.hpp"
#include "frontend/game.hpp"
#include "frontend/go.hpp"
#include "frontend/options.hpp"
#include "frontend/output.hpp"
#include "frontend/position_command.hpp"
#include "frontend/startup.hpp"
#include "parallel/shared.hpp"
#include "platform/input.hpp"
#include "platform/output.hpp"
#include "platform/process.hpp"
#include "search/control.hpp"
#include "search/search.hpp"
#include "search/tablebase.hpp"

char input_line[INPUT_LINE_SIZE];
Options options;

i64 read_integer(const char* p) {
  while (is_blank(*p)) p++;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') p++;
  i64 value = 0;
  while (*p >= '0' && *p <= '9') {
    if (value < (i64(1) << 40)) value = value * 10 + (*p - '0');
    p++;
  }
  return negative ? -value : value;
}

namespace {

// Values sit at a fixed distance from the option's name word; past the end of the line the
// value is empty rather than whatever lies beyond the terminator.
struct SetoptionLine {
  const char* text;
  size_t length;
  const char* value_at(const char* word, size_t distance) const {
    size_t offset = size_t(word - text) + distance;
    return offset <= length ? text + offset : text + length;
  }
  i64 integer_at(const char* word, size_t distance) const {
    return read_integer(value_at(word, distance));
  }
  int check_at(const char* word, size_t distance) const { return *value_at(word, distance) == 't'; }
};

bool starts_with(const char* word, const char* name) {
  return strncmp(word, name, strlen(name)) == 0;
}

// The tablebase options read their value as interfaces write it: everything after the word
// "value" that follows the name, trailing blanks left out (a path may hold blanks).
struct WordValue {
  const char* text;
  size_t length;
};
WordValue value_after(const char* p) {
  while (is_blank(*p)) p++;
  if (strncmp(p, "value", 5) != 0 || (p[5] && !is_blank(p[5]))) return {p, 0};
  p += 5;
  while (is_blank(*p)) p++;
  size_t length = strlen(p);
  while (length && is_blank(p[length - 1])) length--;
  return {p, length};
}

void say_info_string(const char* text) { platform::say("info string %s\n", text); }

// The Syzygy options; `p` is just past the option's name word. False when the word names none
// of them. The path is not loaded while a search runs: the tables must not change under it.
bool tablebase_option(const char* word, const char* p) {
  if (!TABLEBASES_BUILT || !starts_with(word, "Syzygy")) return false;
  const WordValue v = value_after(p);
  if (starts_with(word, "SyzygyPath")) {
    if (!sc.searching) load_tablebases(v.text, v.length, say_info_string);
    return true;
  }
  int depth = tablebases.probe_depth / 2, limit = tablebases.probe_limit;
  bool rule50 = tablebases.rule50 != 0;
  if (starts_with(word, "SyzygyProbeDepth"))
    depth = int(std::clamp<i64>(read_integer(v.text), 1, 100));
  else if (starts_with(word, "SyzygyProbeLimit"))
    limit = int(std::clamp<i64>(read_integer(v.text), 0, 7));
  else if (starts_with(word, "Syzygy50MoveRule"))
    rule50 = *v.text == 't';
  else
    return false;
  set_tablebase_options(depth, limit, rule50);
  return true;
}

bool whole(const char* line, const char* command) { return strcmp(line, command) == 0; }
bool prefix(const char* line, const char* command) {
  return strncmp(line, command, strlen(command)) == 0;
}

// "stop" and "ponderhit" while no search runs write a result held back, once, so that a "stop"
// crossing the bestmove on its way gets no second one. A command that would discard the held
// result (a new search, a game reset, a restart) writes it first: every go gets its bestmove.
void release_held_result() {
  if (sc.searching || !sc.result_held) return;
  sc.result_held = 0;
  in_held_result_position(write_result);
}

// A new "go", a "position" or an option change that restarts the engine cannot run under a
// search: it ends the search (a ponder or infinite search keeps holding its result, any other
// writes it) and is carried out once the search is over. The search ends as soon as the command
// is read, so one waiting command is the most there can be.
struct DeferredCommand {
  char line[INPUT_LINE_SIZE];  // a command line to run, when `waiting`
  int waiting;
  int restart;  // a restart the options already stored ask for
};
DeferredCommand deferred;

void defer_line(const char* line) {
  snprintf(deferred.line, sizeof deferred.line, "%s", line);
  deferred.waiting = 1;
  sc.stop_requested = 1;
}

void defer_restart() {
  deferred.restart = 1;
  sc.stop_requested = 1;
}

void uci_command() {
  release_held_result();
  platform::say(
      "id name %s\n"
      "id author Mirvalen\n"
      "option name Hash type spin min 1 max %d default 16\n"
      "option name Ponder type check default false\n"
      "option name MultiPV type spin min 1 max 64 default 1\n"
      "option name Clear Hash type button\n"
      "option name Threads type spin min 1 max %d default %d\n"
      "option name PV Hash type check default true\n"
      "option name Aspiration window type check default true\n"
      "option name Large memory pages type check default true\n"
      "option name UCI_Chess960 type check default false\n",
      ENGINE_NAME, HASH_MAX_MIB, MAX_PROCESSES, proc.process_count);
  if (TABLEBASES_BUILT)
    platform::say(
        "option name SyzygyPath type string default <empty>\n"
        "option name SyzygyProbeDepth type spin min 1 max 100 default 1\n"
        "option name Syzygy50MoveRule type check default true\n"
        "option name SyzygyProbeLimit type spin min 0 max 7 default 7\n");
  platform::say("uciok\n");
  if (!sc.searching) reset_game(1);
}

void setoption_command(const char* line) {
  switch (apply_setoption(line)) {
    case OptionAction::none:
      break;
    case OptionAction::clear_hash:
      // Clearing under a running search would pull the position away from it.
      if (sc.searching) break;
      release_held_result();
      reset_game(1);
      break;
    case OptionAction::restart:
      if (sc.searching) {
        defer_restart();
        break;
      }
      release_held_result();
      request_restart();
  }
}

void epd_command(const char* line) {
  if (sc.searching) return;  // no batch inside a running search
  release_held_result();
  const size_t length = strlen(line);
  const int n = length > 4 ? int(std::clamp<i64>(read_integer(line + 4), -(1 << 30), 1 << 30)) : 0;
  FILE* file = fopen("op.epd", "r");
  if (!file) {
    platform::say("File not found\n");
    return;
  }
  batch_analysis(n, file);
}

}  // namespace

OptionAction apply_setoption(const char* text) {
  const SetoptionLine line{text, strlen(text)};
  const char* p = text;
  while (*p && !is_blank(*p)) p++;  // "setoption" itself
  for (;;) {
    while (is_blank(*p)) p++;
    if (!*p) return OptionAction::none;
    const char* word = p;
    while (*p && !is_blank(*p)) p++;

    if (starts_with(word, "Hash")) {
      if (sc.searching) continue;
      i64 mib = std::clamp<i64>(line.integer_at(word, 11), 1, HASH_MAX_MIB);
      while (mib & (mib - 1)) mib &= mib - 1;  // down to a power of two
      const i64 entries = mib << 16;           // 16-byte entries
      if (entries == options.hash_entries) continue;
      options.hash_entries = entries;
      options.rebuild_hash = 1;
      return OptionAction::restart;
    }
    if (starts_with(word, "Threads")) {
      const i64 n = line.integer_at(word, 14);
      if (n == proc.process_count) continue;
      options.rebuild_hash = 0;
      options.requested_processes = int(std::clamp<i64>(n, 1, MAX_PROCESSES));
      return OptionAction::restart;
    }
    if (starts_with(word, "MultiPV")) {
      sc.stop_requested = 1;  // the interface restarts the analysis with the new count
      sc.settings.multi_pv = int(std::clamp<i64>(line.integer_at(word, 14), -(1 << 30), 1 << 30));
      continue;
    }
    if (starts_with(word, "Ponder")) {
      options.ponder_option = line.check_at(word, 13);
      continue;
    }
    if (starts_with(word, "Clear")) return OptionAction::clear_hash;
    if (starts_with(word, "CPUTime")) {
      options.cpu_time_option = line.check_at(word, 14);
      continue;
    }
    if (starts_with(word, "PV")) {
      sc.settings.pv_hash = line.check_at(word, 14);
      return OptionAction::none;
    }
    if (starts_with(word, "Large")) {
      const int wanted = line.check_at(word, 25);
      if (wanted == options.large_pages_option) return OptionAction::none;
      options.large_pages_option = wanted;
      options.rebuild_hash = 1;
      return OptionAction::restart;
    }
    if (starts_with(word, "UCI_Chess960")) {
      castling.chess960_text = line.check_at(word, 19);
      continue;
    }
    if (starts_with(word, "Aspiration")) {
      sc.settings.aspiration = line.check_at(word, 24);
      continue;
    }
    // The rest of the line is the value: none of its words may be read as an option.
    if (tablebase_option(word, p)) return OptionAction::none;
  }
}

void read_command() {
  if (!platform::read_line(input_line, INPUT_LINE_SIZE)) shut_down(0);
  execute_command(input_line);
}

namespace {

void dispatch(char* line) {
  if (char* feed = strchr(line, '\n')) *feed = 0;

  if (whole(line, "uci")) {
    uci_command();
  } else if (whole(line, "ucinewgame")) {
    if (sc.searching) return;
    release_held_result();
    sc.stop_requested = 0;
    reset_game(1);
  } else if (whole(line, "isready")) {
    platform::say("readyok\n");
  } else if (prefix(line, "position")) {
    if (sc.searching)
      defer_line(line);
    else
      position_command(line);
  } else if (prefix(line, "go")) {
    if (sc.searching) {
      defer_line(line);
    } else {
      release_held_result();
      go_command(line);
    }
  } else if (prefix(line, "setoption")) {
    setoption_command(line);
  } else if (whole(line, "stop")) {
    sc.stop_requested = 1;
    sc.until_stop = 0;
    release_held_result();
  } else if (whole(line, "ponderhit")) {
    if (sc.searching)
      ponder_hit();
    else
      release_held_result();
  } else if (whole(line, "quit")) {
    shut_down(0);  // ends the children too
  } else if (prefix(line, "epd")) {
    epd_command(line);
  } else if (sc.searching) {
    // The diagnostics below use the board a running search stands on.
  } else if (whole(line, "d")) {
    display_command();
  } else if (whole(line, "eval")) {
    eval_command();
  } else if (prefix(line, "perft")) {
    perft_command(line);
  } else if (prefix(line, "bench")) {
    release_held_result();
    bench_command(line);
  }
}

}  // namespace

bool command_waiting() { return deferred.waiting || deferred.restart; }

void execute_command(char* line) {
  dispatch(line);
  // Inside a search (a command read by its polling) the waiting command stays for the call that
  // started the search. A line is read before any search it starts, so the buffer may take the
  // next waiting line meanwhile.
  while (!sc.searching && command_waiting()) {
    if (deferred.restart) {
      deferred.restart = 0;
      release_held_result();
      request_restart();
    }
    deferred.waiting = 0;
    dispatch(deferred.line);
  }
}
