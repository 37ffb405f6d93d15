#include "frontend/uci.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "board/notation.hpp"
#include "frontend/diagnostics.hpp"
#include "frontend/epd.hpp"
#include "frontend/game.hpp"
#include "frontend/go.hpp"
#include "frontend/options.hpp"
#include "frontend/output.hpp"
#include "frontend/position_command.hpp"
#include "frontend/setoption.hpp"
#include "frontend/startup.hpp"
#include "platform/input.hpp"
#include "platform/output.hpp"
#include "search/control.hpp"
#include "search/search.hpp"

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

bool whole(const char* line, const char* command) { return strcmp(line, command) == 0; }
bool prefix(const char* line, const char* command) {
  return strncmp(line, command, strlen(command)) == 0;
}

// "stop" and "ponderhit" while no search runs write a result held back, once, so that a "stop"
// crossing the bestmove on its way gets no second one. A command that would discard the held
// result (a new search, a game reset, a restart) writes it first: every go gets its bestmove.
void release_held_result() {
  if (session.searching || !session.result_held) return;
  session.result_held = 0;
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
  session.stop_requested = 1;
}

void defer_restart() {
  deferred.restart = 1;
  session.stop_requested = 1;
}

void uci_command() {
  release_held_result();
  platform::say("id name %s\nid author Mirvalen\n", ENGINE_NAME);
  write_option_listing();
  platform::say("uciok\n");
  if (!session.searching) reset_game(1);
}

void setoption_command(const char* line) {
  switch (apply_setoption(line)) {
    case OptionAction::none:
      break;
    case OptionAction::clear_hash:
      // Clearing under a running search would pull the position away from it.
      if (session.searching) break;
      release_held_result();
      reset_game(1);
      break;
    case OptionAction::restart:
      // The start-up runs again and builds what the stored options describe: the processes
      // (options.requested_processes) and, when options.rebuild_hash is set, the main hash
      // (startup.cpp: request_restart jumps back into run_engine, to restart_processes and
      // make_hash_tables).
      if (session.searching) {
        defer_restart();
        break;
      }
      release_held_result();
      request_restart();
  }
}

void epd_command(const char* line) {
  if (session.searching) return;  // no batch inside a running search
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
    if (session.searching) return;
    release_held_result();
    session.stop_requested = 0;
    reset_game(1);
  } else if (whole(line, "isready")) {
    platform::say("readyok\n");
  } else if (prefix(line, "position")) {
    if (session.searching)
      defer_line(line);
    else
      position_command(line);
  } else if (prefix(line, "go")) {
    if (session.searching) {
      defer_line(line);
    } else {
      release_held_result();
      go_command(line);
    }
  } else if (prefix(line, "setoption")) {
    setoption_command(line);
  } else if (whole(line, "stop")) {
    session.stop_requested = 1;
    limits.until_stop = 0;
    release_held_result();
  } else if (whole(line, "ponderhit")) {
    if (session.searching)
      ponder_hit();
    else
      release_held_result();
  } else if (whole(line, "quit")) {
    shut_down(0);  // ends the children too
  } else if (prefix(line, "epd")) {
    epd_command(line);
  } else if (session.searching) {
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
  while (!session.searching && command_waiting()) {
    if (deferred.restart) {
      deferred.restart = 0;
      release_held_result();
      request_restart();
    }
    deferred.waiting = 0;
    dispatch(deferred.line);
  }
}
