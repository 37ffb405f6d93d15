// Random command sequences sent while the engine searches, as careless interfaces send them.
// Every go must get exactly one bestmove, a legal move of the position it was given (0000 only
// without one), and a ponder or infinite go only after a command that ends such a search.
//
// VELK_FUZZ_SEQUENCES and VELK_FUZZ_SEED change the run's length and seed for longer manual runs,
// VELK_FUZZ_BINARY the engine tried; the default is a quick fixed-seed run of the built engine.
// Timing varies, so one seed gives similar runs, not equal ones.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "board/notation.hpp"
#include "board/position.hpp"
#include "support/engine_process.hpp"
#include "support/engine_setup.hpp"
#include "support/simple_movegen.hpp"

namespace {

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

const char* const Fens[] = {
    START_FEN,
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r5k1/5ppp/8/8/8/2Q5/5PPP/2R3K1 w - - 0 1",  // mate in 2
    "7k/6Q1/6K1/8/8/8/8/8 b - - 0 1",            // mated
    "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1",            // stalemate
    "8/P7/8/8/8/8/8/k6K w - - 0 1",              // a7a8 without its piece names no legal move
    "8/8/8/4k3/8/8/4P3/4K3 w - - 0 1",
};

// Held: the result waits for "stop" or "ponderhit" (or a command that discards it).
struct GoLine {
  const char* text;
  bool held;
};
const GoLine GoLines[] = {
    {"go depth 1", false},
    {"go depth 4", false},
    {"go nodes 5000", false},
    {"go movetime 30", false},
    {"go wtime 300 btime 300", false},
    {"go wtime 200 btime 200 winc 20 binc 20 movestogo 3", false},
    {"go mate 2 nodes 30000", false},
    {"go mate 1", false},
    {"go depth 2 searchmoves a7a8", false},
    {"go depth 2 searchmoves", false},
    {"go infinite", true},
    {"go", true},
    {"go searchmoves e2e4 d2d4 a7a8q", true},
    {"go infinite depth 2", true},
    {"go infinite nodes 3000", true},
    {"go infinite mate 2", true},
    {"go ponder wtime 500 btime 500", true},
    {"go ponder nodes 3000", true},
};

// Commands that end a held search or write its held result (some only while no search runs).
const char* const Releasing[] = {"stop",
                                 "ponderhit",
                                 "ucinewgame",
                                 "uci",
                                 "setoption name Clear Hash",
                                 "setoption name Hash value 8",
                                 "setoption name Hash value 16",
                                 "bench 1",
                                 "epd 5"};
// Commands that end or discard nothing held (option changes that need no restart among them).
const char* const Others[] = {"isready",
                              "d",
                              "eval",
                              "perft 2",
                              "setoption name MultiPV value 2",
                              "setoption name MultiPV value 1",
                              "setoption name Ponder value true",
                              "position startpos moves e2e4"};

struct PendingGo {
  std::string fen, line;
  bool held, released;
};

class CommandFuzz {
 public:
  CommandFuzz(EngineProcess& engine, unsigned seed) : engine_(engine), random_(seed) {}

  // One sequence: random steps, then "stop" and "isready". False with a message on a fault.
  bool run_sequence(std::string& failure) {
    script_.clear();
    const int steps = pick(4, 14);
    for (int i = 0; i < steps && failure_.empty(); i++) {
      step();
      pump(pick(0, 3) == 0 ? 0 : pick(1, 40));
    }
    send("stop");
    send("isready");
    wait_ready();
    if (failure_.empty() && !pending_.empty())
      failure_ = "no bestmove for \"" + pending_.front().line + "\"";
    failure = failure_.empty() ? "" : failure_ + "\nsequence:\n" + script_;
    pending_.clear();
    return failure_.empty();
  }
  int gos() const { return gos_; }

 private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  template <class T, size_t N>
  const T& any(const T (&list)[N]) {
    return list[pick(0, int(N) - 1)];
  }

  void send(const std::string& line) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start_)
                        .count();
    script_ += "  " + std::to_string(ms) + " ms: " + line + "\n";
    if (line == "isready") readies_++;
    for (PendingGo& go : pending_)
      for (const char* r : Releasing) go.released |= line == r;
    engine_.send(line);
  }

  void step() {
    const int kind = pick(0, 9);
    if (kind < 4) {
      // The go and its position together, so that the position it searches is known.
      const GoLine& go = any(GoLines);
      const std::string fen = any(Fens);
      send("position fen " + fen);
      for (PendingGo& g : pending_) g.released = true;  // a new go writes a held result first
      pending_.push_back({fen, go.text, go.held, false});
      send(go.text);
      gos_++;
    } else if (kind < 6) {
      send(any(Releasing));
    } else if (kind < 7) {
      // A change of the process count restarts the engine: the search or held result before it
      // gets its bestmove first.
      threads_ = 3 - threads_;
      for (PendingGo& g : pending_) g.released = true;
      send("setoption name Threads value " + std::to_string(threads_));
    } else {
      send(any(Others));
    }
  }

  void take(const std::string& line) {
    if (line == "readyok") readies_--;
    if (!starts_with(line, "bestmove")) return;
    if (pending_.empty()) {
      failure_ = "a bestmove no go asked for: " + line;
      return;
    }
    const PendingGo go = pending_.front();
    pending_.pop_front();
    if (go.held && !go.released) failure_ = "\"" + go.line + "\" wrote " + line + " unasked";
    const std::string move = line.substr(9, line.find(' ', 9) - 9);
    if (!legal_in(go.fen, move)) failure_ = "\"" + go.line + "\" on " + go.fen + ": " + line;
  }

  static bool legal_in(const std::string& fen, const std::string& move) {
    if (!set_position(fen.c_str())) return false;
    Move legal[256];
    const int n = simple_legal_moves(legal);
    if (move == "0000") return n == 0;
    const Move m = text_to_move(move.c_str());
    for (int i = 0; i < n; i++)
      if (legal[i] == m) return true;
    return false;
  }

  // Reads what arrives within `ms`.
  void pump(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::string line;
    do {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            end - std::chrono::steady_clock::now())
                            .count();
      if (!engine_.read_line(line, left > 1 ? int(left) : 1)) continue;
      take(line);
    } while (std::chrono::steady_clock::now() < end);
  }

  void wait_ready() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string line;
    while (readies_ > 0 && std::chrono::steady_clock::now() < end)
      if (engine_.read_line(line, 100)) take(line);
    if (readies_ > 0 && failure_.empty()) failure_ = "isready unanswered";
  }

  EngineProcess& engine_;
  std::mt19937 random_;
  std::deque<PendingGo> pending_;
  int threads_ = 1;
  int readies_ = 0;
  int gos_ = 0;
  std::string failure_, script_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

int from_environment(const char* name, int fallback) {
  const char* text = getenv(name);
  return text && *text ? atoi(text) : fallback;
}

TEST(CommandFuzz, EveryGoGetsExactlyOneBestmove) {
  init_engine_for_tests();
  const int sequences = from_environment("VELK_FUZZ_SEQUENCES", 60);
  const unsigned seed = unsigned(from_environment("VELK_FUZZ_SEED", 20));
  // A folder without op.epd: "epd" answers at once.
  char dir[] = "/tmp/velk_fuzz_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  {
    const char* binary = getenv("VELK_FUZZ_BINARY");
    EngineProcess engine({}, dir, binary && *binary ? binary : VELK_BINARY);
    expect_banner(engine);
    engine.send("setoption name Threads value 1");
    CommandFuzz fuzz(engine, seed);
    for (int i = 0; i < sequences; i++) {
      std::string failure;
      ASSERT_TRUE(fuzz.run_sequence(failure)) << "sequence " << i << ": " << failure;
    }
    RecordProperty("gos", fuzz.gos());
    engine.send("quit");
    EXPECT_EQ(engine.wait_exit(5000), 0);
  }
  rmdir(dir);
}

}  // namespace
