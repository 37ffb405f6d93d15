// Playing at a chosen rating: the move choice, the node budget, and the limit seen through UCI.
#include "search/strength_limit.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "board/score.hpp"
#include "support/engine_process.hpp"
#include "support/processes.hpp"

namespace {

constexpr int SEEDS = 20000;

// How often each index is chosen over SEEDS generators seeded 1, 2, ...
std::vector<int> choices(const std::vector<int>& scores, int elo) {
  std::vector<int> counts(scores.size(), 0);
  for (u64 seed = 1; seed <= SEEDS; seed++) {
    u64 state = seed;
    const int i = choose_at_strength(scores.data(), int(scores.size()), elo, state);
    EXPECT_GE(i, 0);
    EXPECT_LT(i, int(scores.size()));
    counts[size_t(i)]++;
  }
  return counts;
}

TEST(StrengthChoice, NeverGivesAwayWhatTheSearchSeesLost) {
  struct Case {
    int elo;
    std::vector<int> scores;  // best first
    int first_never;          // the first index never chosen
  } cases[] = {
      // Two moves near the best, two that leave a piece.
      {2000, {30, 15, -280, -300}, 2},
      {1800, {30, 15, -300, -320}, 2},
      // Strong levels play the search's own move.
      {2500, {30, 29, 28, 27}, 1},
      // A mate is never passed over for a mere advantage, at any level.
      {STRENGTH_MIN_ELO, {MATE - 7, 250, 240, 200}, 1},
      {2100, {MATE - 7, 250, 240, 200}, 1},
      // Nor is the one move that is not mated.
      {STRENGTH_MIN_ELO, {-50, 3 - MATE, 5 - MATE}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elo);
    const std::vector<int> counts = choices(c.scores, c.elo);
    for (size_t i = size_t(c.first_never); i < counts.size(); i++) EXPECT_EQ(counts[i], 0) << i;
  }
}

TEST(StrengthChoice, WeakerLevelsSpreadWider) {
  const std::vector<int> scores = {40, 20, 0, -60};
  const std::vector<int> weak = choices(scores, 1500), strong = choices(scores, 1900);
  // Every near move is played now and then by a weak level, and the best most often.
  for (int c : weak) EXPECT_GT(c, 0);
  EXPECT_GT(weak[0], weak[1]);
  EXPECT_GT(weak[1], weak[2]);
  // A stronger level plays the best move more often, and the worse ones less.
  EXPECT_GT(strong[0], weak[0]);
  EXPECT_GT(strong[1], 0);
  EXPECT_LT(strong[2] + strong[3], weak[2] + weak[3]);
  // A lone move is played at any level.
  EXPECT_EQ(choices({-100}, 1500), std::vector<int>{SEEDS});
}

TEST(StrengthChoice, BudgetGrowsWithTheRatingWithinTheRange) {
  for (int elo = STRENGTH_MIN_ELO; elo < STRENGTH_MAX_ELO; elo += 50)
    EXPECT_LT(strength_node_budget(elo), strength_node_budget(elo + 50)) << elo;
  EXPECT_EQ(strength_node_budget(100), strength_node_budget(STRENGTH_MIN_ELO));
  EXPECT_EQ(strength_node_budget(9999), strength_node_budget(STRENGTH_MAX_ELO));
  EXPECT_GT(strength_max_loss(STRENGTH_MIN_ELO), strength_max_loss(STRENGTH_MAX_ELO));
  EXPECT_GT(strength_temperature(STRENGTH_MIN_ELO), strength_temperature(STRENGTH_MAX_ELO));
}

// Through UCI.

using Lines = std::vector<std::string>;

struct Result {
  std::string bestmove;
  std::string final_line;  // the line before "bestmove"
};

Result go(EngineProcess& engine, const std::string& position, const std::string& go_line) {
  engine.send("ucinewgame");
  engine.send(position);
  engine.send(go_line);
  Lines lines;
  EXPECT_TRUE(engine.wait_for("bestmove", 30000, &lines)) << position << " / " << go_line;
  Result r;
  if (lines.size() >= 2) {
    std::istringstream in(lines.back());
    std::string word;
    in >> word >> r.bestmove;
    r.final_line = lines[lines.size() - 2];
  }
  return r;
}

long long field_of(const std::string& line, const std::string& field) {
  const size_t at = line.find(" " + field + " ");
  return at == std::string::npos ? -1 : std::stoll(line.substr(at + field.size() + 2));
}

// "cp N" as N; a mate in N as MATE less its plies, with its sign.
int score_of(const std::string& line) {
  const size_t at = line.find(" score ");
  if (at == std::string::npos) return -MATE;
  std::istringstream in(line.substr(at + 7));
  std::string kind;
  long long value = 0;
  in >> kind >> value;
  if (kind == "cp") return int(value);
  return value > 0 ? MATE + 1 - int(2 * value) : -MATE - int(2 * value);
}

std::string first_pv_move(const std::string& line) {
  const size_t at = line.find(" pv ");
  if (at == std::string::npos) return "";
  std::istringstream in(line.substr(at + 4));
  std::string m;
  in >> m;
  return m;
}

void set(EngineProcess& engine, const Lines& commands) {
  const Lines reply = reply_to(engine, commands);
  ASSERT_FALSE(reply.empty());
}

const char* const POSITIONS[] = {
    "position startpos moves e2e4 c7c5 g1f3 d7d6 d2d4 c5d4 f3d4 g8f6 b1c3 a7a6",
    "position fen r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 8",
    "position fen 8/5pk1/6p1/3R4/5P2/r5P1/5K2/8 b - - 0 40",
};

// With the option off, whatever UCI_Elo says, a search is the one it always was.
TEST(StrengthLimit, OffSearchesAsWithoutTheOption) {
  EngineProcess plain, toggled;
  expect_banner(plain);
  expect_banner(toggled);
  set(plain, {"setoption name Threads value 1"});
  set(toggled, {"setoption name Threads value 1", "setoption name UCI_Elo value 1600",
                "setoption name UCI_LimitStrength value true",
                "setoption name UCI_LimitStrength value false"});
  for (const char* position : POSITIONS) {
    const Result a = go(plain, position, "go depth 10"), b = go(toggled, position, "go depth 10");
    EXPECT_EQ(a.bestmove, b.bestmove) << position;
    EXPECT_EQ(field_of(a.final_line, "nodes"), field_of(b.final_line, "nodes")) << position;
  }
}

// The processor time process `pid` has used, in clock ticks.
long long cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; i++) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) stime = std::stoll(field);
  }
  return utime + stime;
}

// A limited search ends within its budget whatever the line allows and plays the move its final
// line starts with; it searches in the first process only, and the others sleep meanwhile.
TEST(StrengthLimit, SearchStaysInItsBudgetInOneProcess) {
  // The limit is checked in the main search's nodes: a quiescence search under way finishes.
  constexpr long long SLACK = 256;
  for (const char* threads : {"1", "3"}) {
    EngineProcess engine;
    expect_banner(engine);
    set(engine, {std::string("setoption name Threads value ") + threads,
                 "setoption name UCI_LimitStrength value true"});
    struct Case {
      int elo;
      const char* go_line;
      long long most;  // nodes
    } cases[] = {
        {1800, "go depth 40", strength_node_budget(1800)},
        {1800, "go wtime 600000 btime 600000", strength_node_budget(1800)},
        {2400, "go nodes 5000", 5000},
        {100, "go infinite", strength_node_budget(STRENGTH_MIN_ELO)},  // held to the range
    };
    for (const Case& c : cases) {
      set(engine, {"setoption name UCI_Elo value " + std::to_string(c.elo)});
      const bool until_stop = std::string(c.go_line) == "go infinite";
      Result r;
      if (until_stop) {
        // The budget ends the search, but the result waits for "stop".
        engine.send("ucinewgame");
        engine.send(POSITIONS[0]);
        engine.send(c.go_line);
        for (const std::string& l : engine.drain(1000)) EXPECT_NE(l.rfind("bestmove", 0), 0u);
        engine.send("stop");
        Lines lines;
        EXPECT_TRUE(engine.wait_for("bestmove", 5000, &lines));
        r.bestmove = lines.back().substr(9, lines.back().find(' ', 9) - 9);
        r.final_line = lines.size() >= 2 ? lines[lines.size() - 2] : "";
      } else {
        r = go(engine, POSITIONS[0], c.go_line);
      }
      SCOPED_TRACE(std::string(c.go_line) + " / " + r.final_line);
      const long long nodes = field_of(r.final_line, "nodes");
      EXPECT_GT(nodes, 0);
      EXPECT_LE(nodes, c.most + SLACK);
      EXPECT_EQ(first_pv_move(r.final_line), r.bestmove);
    }
    // A budget of a second or so: the helpers use a small part of what the first process does.
    set(engine, {"setoption name UCI_Elo value 2300"});
    const std::vector<ProcessEntry> helpers = children_of(engine.pid());
    std::vector<long long> before;
    for (const ProcessEntry& p : helpers) before.push_back(cpu_ticks(p.pid));
    const long long own_before = cpu_ticks(engine.pid());
    go(engine, POSITIONS[1], "go depth 40");
    const long long own = cpu_ticks(engine.pid()) - own_before;
    EXPECT_GT(own, 10);
    for (size_t i = 0; i < helpers.size(); i++)
      EXPECT_LT(cpu_ticks(helpers[i].pid) - before[i], own / 5) << "helper " << i + 1;
  }
}

// At 1900 and 2500 the moves played, over many searches, are all within a pawn or two of the best
// as a full-strength search sees them: never a piece given away where most moves give one.
TEST(StrengthLimit, StrongLevelDropsNoPiece) {
  const char* const positions[] = {
      // The knight on c6 takes a knight and attacks the queen: two recaptures save the piece.
      "position startpos moves e2e4 e7e5 g1f3 b8c6 d2d4 e5d4 f3d4 g8f6 d4c6",
      // The bishop takes the knight: two recaptures.
      "position startpos moves e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5c6",
      // The knight on f3 is attacked by a pawn and has four squares to go to.
      "position fen rnbqkbnr/pppppp1p/8/8/6p1/5N2/PPPPPPPP/RNBQKB1R w KQkq - 0 3",
  };
  constexpr int PIECE = 250;  // less than any minor piece is worth, more than any pawn loss
  EngineProcess limited, oracle;
  expect_banner(limited);
  expect_banner(oracle);
  set(limited, {"setoption name Threads value 1", "setoption name UCI_LimitStrength value true"});
  set(oracle, {"setoption name Threads value 1"});
  for (const char* position : positions) {
    std::map<std::string, int> played;
    // 2500 plays its search's own move: one search shows it.
    for (const auto& [elo, searches] : {std::pair{"1900", 20}, std::pair{"2500", 1}}) {
      set(limited, {std::string("setoption name UCI_Elo value ") + elo});
      for (int i = 0; i < searches; i++) played[go(limited, position, "go depth 40").bestmove]++;
    }
    const int best = score_of(go(oracle, position, "go depth 10").final_line);
    for (const auto& [move, count] : played) {
      const int score =
          score_of(go(oracle, position, "go depth 10 searchmoves " + move).final_line);
      EXPECT_GT(score, best - PIECE) << position << ": " << move << " played " << count << " times";
    }
  }
}

}  // namespace
