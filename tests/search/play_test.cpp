// The engine as an interface sees it: searches through the UCI protocol.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "board/makemove.hpp"
#include "board/notation.hpp"
#include "board/position.hpp"
#include "support/engine_process.hpp"
#include "support/engine_setup.hpp"
#include "support/simple_movegen.hpp"

namespace {

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

struct SearchResult {
  std::vector<std::string> lines;
  std::string bestmove;
  std::string last_score;  // "mate 2", "cp 13" of the last iteration line
};

SearchResult run_go(EngineProcess& engine, const std::string& position, const std::string& go,
                    int timeout_ms = 20000, bool new_game = true) {
  SearchResult r;
  // Empty tables, unless the test plays on in the same game.
  if (new_game) engine.send("ucinewgame");
  engine.send(position);
  engine.send(go);
  EXPECT_TRUE(engine.wait_for("bestmove", timeout_ms, &r.lines)) << position << " / " << go;
  for (const std::string& l : r.lines) {
    if (starts_with(l, "bestmove"))
      r.bestmove =
          l.substr(9, l.find(' ', 9) == std::string::npos ? std::string::npos : l.find(' ', 9) - 9);
    const size_t at = l.find(" score ");
    if (starts_with(l, "info depth") && at != std::string::npos) {
      std::istringstream in(l.substr(at + 7));
      std::string kind, value;
      in >> kind >> value;
      r.last_score = kind + " " + value;
    }
  }
  return r;
}

// The final info line: the one written just before "bestmove".
std::string result_line(const SearchResult& r) {
  for (size_t i = 1; i < r.lines.size(); i++)
    if (starts_with(r.lines[i], "bestmove")) return r.lines[i - 1];
  return "";
}

// The number after `field` in an info line, -1 when it has none.
long long field_value(const std::string& line, const std::string& field) {
  const size_t at = line.find(" " + field + " ");
  return at == std::string::npos ? -1 : std::stoll(line.substr(at + field.size() + 2));
}

// "cp 13", "mate -2", "cp 40 lowerbound": what stands between "score" and "nodes".
std::string score_of(const std::string& line) {
  const size_t from = line.find(" score "), to = line.find(" nodes ");
  return from == std::string::npos || to < from ? "" : line.substr(from + 7, to - from - 7);
}

// The moves after "pv", each as text.
std::vector<std::string> pv_moves(const std::string& line) {
  std::vector<std::string> moves;
  const size_t at = line.find(" pv ");
  if (at == std::string::npos) return moves;
  std::istringstream in(line.substr(at + 4));
  for (std::string m; in >> m;) moves.push_back(m);
  return moves;
}

class Play : public ::testing::Test {
 protected:
  void SetUp() override {
    init_engine_for_tests();
    ASSERT_TRUE(engine.wait_for("Velk"));
  }
  // Helpers make node counts, and which of several mates is found first, vary from run to run:
  // tests of exact values search alone.
  void single_process() {
    engine.send("setoption name Threads value 1");
    engine.send("isready");
    ASSERT_TRUE(engine.wait_for("readyok"));
  }
  EngineProcess engine;
};

TEST_F(Play, FindsShortMatesAndTheMatedSideSeesThem) {
  single_process();
  struct Case {
    const char* fen;
    int moves;
    const char* first;  // the only mating move, when there is one
  } cases[] = {
      {"6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", 1, "d1d8"},
      {"r5k1/5ppp/8/8/8/2Q5/5PPP/2R3K1 w - - 0 1", 2, "c3c8"},
      {"7k/8/8/8/8/8/1R6/1R4K1 w - - 0 1", 3, nullptr},
      {"8/8/8/1k6/8/8/8/2RR2K1 w - - 0 1", 4, nullptr},
  };
  for (const Case& c : cases) {
    const std::string position = std::string("position fen ") + c.fen;
    // Iteration lines are written from depth 7 on when the input is a pipe.
    SearchResult r = run_go(engine, position, "go depth " + std::to_string(2 * c.moves + 7));
    EXPECT_EQ(r.last_score, "mate " + std::to_string(c.moves)) << c.fen;
    if (c.first) {
      EXPECT_EQ(r.bestmove, c.first);
    }
    // After the mating move the other side is mated in one move less.
    SearchResult reply = run_go(engine, position + " moves " + r.bestmove,
                                "go depth " + std::to_string(2 * c.moves + 6));
    if (c.moves == 1) {
      EXPECT_EQ(reply.bestmove, "0000") << c.fen;
    } else {
      EXPECT_EQ(reply.last_score, "mate -" + std::to_string(c.moves - 1)) << c.fen;
    }
  }
}

// Whether `moves`, played from `fen`, are legal and end in checkmate.
bool line_mates(const std::string& fen, const std::vector<std::string>& moves) {
  if (!set_position(fen.c_str())) return false;
  Move legal[256];
  for (const std::string& text : moves) {
    const int n = simple_legal_moves(legal);
    const Move m = text_to_move(text.c_str());
    if (std::find(legal, legal + n, m) == legal + n) return false;
    play_move(m);
  }
  const Color us = cur().turn;
  return simple_legal_moves(legal) == 0 && square_attacked(king_square(us), ~us, occupancy());
}

// A mate found in one search keeps its distance in the next search of the game, after a move of
// each side, whether the score comes from the hash (the first line) or from the search; every
// line shows the mate itself, one move per ply of the distance.
TEST_F(Play, MateDistancesHoldInTheNextSearch) {
  single_process();
  const std::string fen = "8/8/4k3/8/8/8/8/2RR2K1 w - - 0 1";  // mate in 5
  const SearchResult first = run_go(engine, "position fen " + fen, "go depth 17");
  const std::vector<std::string> pv = pv_moves(result_line(first));
  EXPECT_EQ(score_of(result_line(first)), "mate 5");
  ASSERT_EQ(pv.size(), 9u) << result_line(first);
  EXPECT_TRUE(line_mates(fen, pv)) << result_line(first);

  const SearchResult next = run_go(engine, "position fen " + fen + " moves " + pv[0] + " " + pv[1],
                                   "go depth 19", 20000, false);  // the same game
  int lines = 0;
  for (const std::string& l : next.lines) {
    if (!starts_with(l, "info depth") || l.find(" pv ") == std::string::npos) continue;
    lines++;
    EXPECT_EQ(score_of(l), "mate 4") << l;
    std::vector<std::string> line = pv_moves(l);
    EXPECT_EQ(line.size(), 7u) << l;
    line.insert(line.begin(), pv.begin(), pv.begin() + 2);
    EXPECT_TRUE(line_mates(fen, line)) << l;
  }
  EXPECT_GE(lines, 2);
}

// A draw the fifty-move count decided stays with that count: the same position with a lower
// clock, searched next without a new game, is the win it is, whatever the hash and the PV hash
// kept from the first search; with the clock back at 99 it is the draw again.
TEST_F(Play, AFiftyMoveDrawDoesNotReachAnotherClock) {
  single_process();
  const std::string board = "position fen 8/8/8/4k3/8/8/3Q4/4K3 w - - ";
  const struct {
    const char* clock;
    bool won;
  } cases[] = {{"99 120", false}, {"0 1", true}, {"40 60", true}, {"99 120", false}};
  for (bool pv_hash : {true, false}) {
    engine.send(std::string("setoption name PV Hash value ") + (pv_hash ? "true" : "false"));
    engine.send("ucinewgame");
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.clock) + (pv_hash ? " with PV Hash" : " without PV Hash"));
      const SearchResult r = run_go(engine, board + c.clock, "go depth 10", 20000, false);
      ASSERT_EQ(r.last_score.rfind("cp ", 0), 0u) << r.last_score;
      const int cp = std::stoi(r.last_score.substr(3));
      if (c.won)
        EXPECT_GT(cp, 500);
      else
        EXPECT_EQ(cp, 0);
    }
  }
}

// The plies a "mate N" score announces: 2N - 1 for the mating side, 2N for the mated one.
int mate_plies(const std::string& score) {
  const int n = std::stoi(score.substr(5));
  return n > 0 ? 2 * n - 1 : -2 * n;
}

// Every line shown with a mate score holds at most the plies of the mate and, when it holds
// them all, ends in the mate; the final line is complete.
TEST_F(Play, MatingLinesMatchTheirScore) {
  // One process: with helpers the final score of a long mate may be a longer one, which the
  // line rule allows but the exact expectations below would not.
  single_process();
  const struct {
    const char* fen;
    const char* score;
  } cases[] = {
      {"r5k1/5ppp/8/8/8/2Q5/5PPP/2R3K1 w - - 0 1", "mate 2"},
      {"7k/8/8/8/8/8/1R6/1R4K1 w - - 0 1", "mate 3"},
      {"8/8/8/1k6/8/8/8/2RR2K1 w - - 0 1", "mate 4"},
      {"8/8/4k3/8/8/8/8/2RR2K1 w - - 0 1", "mate 5"},
      {"6k1/8/6K1/8/8/8/8/1R6 b - - 0 1", "mate -2"},
      {"8/8/8/8/4k3/8/8/2RR2K1 b - - 0 1", "mate -5"},
  };
  for (const auto& c : cases) {
    const SearchResult r = run_go(engine, std::string("position fen ") + c.fen, "go depth 18");
    int mate_lines = 0;
    for (const std::string& l : r.lines) {
      const std::string score = score_of(l);
      if (!starts_with(score, "mate ") || l.find(" pv ") == std::string::npos) continue;
      mate_lines++;
      const std::vector<std::string> pv = pv_moves(l);
      const size_t plies = size_t(mate_plies(score));
      EXPECT_LE(pv.size(), plies) << c.fen << ": " << l;
      if (pv.size() == plies) {
        EXPECT_TRUE(line_mates(c.fen, pv)) << c.fen << ": " << l;
      }
    }
    EXPECT_GT(mate_lines, 0) << c.fen;
    const std::string final_line = result_line(r);
    EXPECT_EQ(score_of(final_line), c.score) << final_line;
    EXPECT_EQ(pv_moves(final_line).size(), size_t(mate_plies(c.score))) << final_line;
    EXPECT_TRUE(line_mates(c.fen, pv_moves(final_line))) << final_line;
  }
}

TEST_F(Play, NoLegalMoveStillAnswersEveryGo) {
  // The final line carries the position's own score, not the one of the search before it.
  const std::string mate_in_1 = "position fen 6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1";
  const std::string stalemate = "position fen 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1";
  const struct {
    std::string position, result;
  } cases[] = {{mate_in_1 + " moves d1d8", "info depth 0 seldepth 0 score mate 0 nodes 0 nps 0 time "},
               {stalemate, "info depth 0 seldepth 0 score cp 0 nodes 0 nps 0 time "}};
  for (const auto& c : cases) {
    const std::string before = result_line(run_go(engine, mate_in_1, "go depth 3"));
    EXPECT_NE(before.find(" score mate 1 "), std::string::npos) << before;
    SearchResult r = run_go(engine, c.position, "go depth 5", 20000, false);  // the same game
    EXPECT_EQ(r.bestmove, "0000");
    EXPECT_EQ(result_line(r).substr(0, c.result.size()), c.result);
    EXPECT_EQ(pv_moves(result_line(r)).size(), 0u) << result_line(r);
  }
  engine.send("go infinite");
  std::vector<std::string> early = engine.drain(300);
  for (const std::string& l : early) EXPECT_FALSE(starts_with(l, "bestmove")) << l;
  engine.send("stop");
  EXPECT_TRUE(engine.wait_for("bestmove 0000"));
  EXPECT_EQ(reply_to(engine, {"stop"}), std::vector<std::string>{"readyok"});
  // A ponder search that ended by itself holds its result until "ponderhit", once.
  engine.send("go ponder");
  EXPECT_EQ(reply_to(engine, {}), std::vector<std::string>{"readyok"});
  engine.send("ponderhit");
  EXPECT_TRUE(engine.wait_for("bestmove 0000"));
  EXPECT_EQ(reply_to(engine, {"ponderhit", "stop"}), std::vector<std::string>{"readyok"});
}

TEST_F(Play, CommandsDuringASearch) {
  engine.send("position startpos moves e2e4");
  engine.send("go infinite");
  engine.send("isready");
  EXPECT_TRUE(engine.wait_for("readyok", 1000));
  engine.send("stop");
  std::vector<std::string> seen;
  ASSERT_TRUE(engine.wait_for("bestmove", 2000, &seen));
  // "ponderhit" moves a ponder search onto its clock.
  engine.send("go ponder wtime 1000 btime 1000");
  std::vector<std::string> pondering = engine.drain(500);
  for (const std::string& l : pondering) EXPECT_FALSE(starts_with(l, "bestmove")) << l;
  engine.send("ponderhit");
  EXPECT_TRUE(engine.wait_for("bestmove", 2000));
  // The hash size is not changed under a running search.
  engine.send("go infinite");
  engine.send("setoption name Hash value 32");
  engine.send("isready");
  std::vector<std::string> after;
  EXPECT_TRUE(engine.wait_for("readyok", 5000, &after));
  for (const std::string& l : after) EXPECT_FALSE(starts_with(l, "bestmove")) << l;
  engine.send("stop");
  EXPECT_TRUE(engine.wait_for("bestmove", 2000));
  // "quit" ends the process during a search.
  engine.send("go infinite");
  engine.send("quit");
  EXPECT_EQ(engine.wait_exit(3000), 0);
}

int bestmoves(const std::vector<std::string>& lines) {
  int n = 0;
  for (const std::string& l : lines) n += starts_with(l, "bestmove");
  return n;
}

// Every go gets one bestmove: a command that would discard a held result (a game reset, a
// restart, a new search, the benchmark) writes it first, and one that cannot run under a search
// either waits for it to end (a new go, a position, a restart) or is passed over.
TEST_F(Play, EveryGoGetsOneBestmoveWhateverComesBeforeStop) {
  const std::string mated = "position fen 7k/6Q1/6K1/8/8/8/8/8 b - - 0 1";
  const struct {
    std::string command;
    int gos;  // the go lines among the commands
  } cases[] = {{"ucinewgame", 0},
               {"uci", 0},
               {"setoption name Clear Hash", 0},
               {"bench 1", 0},
               {"setoption name Threads value 2", 0},
               {"setoption name Threads value 1", 0},
               {"go depth 1", 1}};
  for (const auto& c : cases) {
    // A result held back: the search on a mated position ended at once.
    engine.send(mated);
    engine.send("go infinite");
    EXPECT_EQ(bestmoves(engine.drain(200)), 0) << c.command;
    std::vector<std::string> lines = reply_to(engine, {c.command, "stop"});
    ASSERT_GE(lines.size(), 2u) << c.command;
    EXPECT_EQ(lines[1], "bestmove 0000") << c.command;  // before anything the command writes
    EXPECT_EQ(bestmoves(lines), 1 + c.gos) << c.command;
    // A search still running.
    engine.send("position startpos");
    engine.send("go infinite");
    EXPECT_EQ(bestmoves(reply_to(engine, {c.command, "stop", "stop"})), 1 + c.gos) << c.command;
  }
  // A new position and go under a running search: the go searches the new position.
  engine.send("go infinite");
  engine.send("position fen 6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1");
  std::vector<std::string> lines = reply_to(engine, {"go depth 3"});
  EXPECT_EQ(bestmoves(lines), 1);
  EXPECT_TRUE(engine.wait_for("bestmove d1d8", 5000));
}

// Ponder and infinite searches hold their result until "stop" or "ponderhit", whatever ended
// them: nodes, depth, a mate found, an option that stops the search.
TEST_F(Play, PonderAndInfiniteHoldTheirResultWhateverEndsThem) {
  const std::string mate_in_1 = "position fen 6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1";
  const struct {
    std::string position, go, end;
  } cases[] = {
      {"position startpos", "go ponder wtime 60000 btime 60000 nodes 20000", "ponderhit"},
      {"position startpos", "go ponder depth 2", "ponderhit"},
      {"position startpos", "go infinite nodes 20000", "stop"},
      {"position startpos", "go infinite depth 3", "stop"},
      {"position startpos", "go infinite searchmoves e2e4 depth 2", "stop"},
      {mate_in_1, "go infinite mate 1", "stop"},
      {mate_in_1, "go ponder mate 1", "ponderhit"},
      {mate_in_1 + " moves d1d8", "go ponder", "ponderhit"},
  };
  for (const auto& c : cases) {
    engine.send(c.position);
    engine.send(c.go);
    EXPECT_EQ(bestmoves(engine.drain(500)), 0) << c.go;
    EXPECT_EQ(bestmoves(reply_to(engine, {c.end, "stop", "ponderhit"})), 1) << c.go;
  }
  engine.send("position startpos");
  engine.send("go infinite");
  engine.send("setoption name MultiPV value 2");  // stops the search for a new start
  EXPECT_EQ(bestmoves(engine.drain(300)), 0);
  EXPECT_EQ(bestmoves(reply_to(engine, {"setoption name MultiPV value 1", "stop"})), 1);
}

// A searchmoves list without a legal move is dropped with one line that says so.
TEST_F(Play, SearchMovesWithoutALegalMoveSearchEveryMove) {
  SearchResult r =
      run_go(engine, "position fen 8/P7/8/8/8/8/8/k6K w - - 0 1", "go depth 8 searchmoves a7a8");
  int notes = 0;
  for (const std::string& l : r.lines) notes += starts_with(l, "info string");
  EXPECT_EQ(notes, 1);
  EXPECT_EQ(r.bestmove, "a7a8q");
}

// A proved mate under a clock is played at once instead of after the time the move was given;
// a movetime is kept in full.
TEST_F(Play, AProvedMateUnderAClockIsPlayedAtOnce) {
  const std::string position = "position fen 7k/8/8/8/8/8/1R6/1R4K1 w - - 0 1";  // mate in 3
  const std::string clocked = "go wtime 600000 btime 600000 winc 1000 binc 1000";
  const struct {
    const char* go;
    int min_ms, max_ms;
  } cases[] = {{clocked.c_str(), 0, 1500}, {"go movetime 1500", 1400, 5000}};
  for (const auto& c : cases) {
    engine.send("ucinewgame");
    const auto start = std::chrono::steady_clock::now();
    SearchResult r = run_go(engine, position, c.go, 20000, false);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    EXPECT_EQ(r.last_score, "mate 3") << c.go;
    EXPECT_GE(ms, c.min_ms) << c.go;
    EXPECT_LE(ms, c.max_ms) << c.go;
  }
}

// A week on the clock (correspondence and "unlimited" settings) is a long think, not a move
// played at once.
TEST_F(Play, LongClocksDoNotMoveAtOnce) {
  for (const char* go : {"go wtime 600000000 btime 600000000",
                         "go wtime 5000000000 btime 5000000000", "go movetime 5000000000"}) {
    engine.send("position startpos");
    engine.send(go);
    for (const std::string& l : engine.drain(500)) EXPECT_FALSE(starts_with(l, "bestmove")) << go;
    engine.send("stop");
    EXPECT_TRUE(engine.wait_for("bestmove", 5000)) << go;
  }
}

long long final_nodes(const SearchResult& r) { return field_value(result_line(r), "nodes"); }

int deepest_iteration(const SearchResult& r) {
  int deepest = 0;
  for (const std::string& l : r.lines) {
    int d = 0;
    if (sscanf(l.c_str(), "info depth %d", &d) == 1 && d > deepest) deepest = d;
  }
  return deepest;
}

bool reports(const SearchResult& r, const std::string& score) {
  for (const std::string& l : r.lines)
    if (starts_with(l, "info depth") && l.find(" score " + score + " ") != std::string::npos)
      return true;
  return false;
}

// "go nodes N" ends once all processes together reach N, a few nodes later at most; a depth
// given with it still ends the search first.
TEST_F(Play, NodeLimitEndsTheSearch) {
  const std::string position = "position startpos moves e2e4 e7e5";
  struct Case {
    const char* threads;
    long long nodes;
  } cases[] = {{"1", 20000}, {"1", 300000}, {"4", 600000}};
  for (const Case& c : cases) {
    engine.send(std::string("setoption name Threads value ") + c.threads);
    SearchResult r = run_go(engine, position, "go nodes " + std::to_string(c.nodes));
    const long long n = final_nodes(r);
    EXPECT_GE(n, c.nodes) << c.threads;
    EXPECT_LE(n, c.nodes + 4000) << c.threads;
    EXPECT_FALSE(r.bestmove.empty());
  }
  SearchResult shallow = run_go(engine, position, "go depth 3 nodes 100000000");
  EXPECT_EQ(deepest_iteration(shallow), 3);
  EXPECT_LT(final_nodes(shallow), 100000000);
}

// "go mate N" ends when a mate in at most N moves is found for the side to move, otherwise
// after the iteration of 2N + 10 plies when the line gives no other limit.
TEST_F(Play, MateLimitEndsTheSearch) {
  single_process();
  const std::string mate_in_2 = "position fen r5k1/5ppp/8/8/8/2Q5/5PPP/2R3K1 w - - 0 1";
  for (const char* go : {"go mate 2", "go mate 3"}) {
    SearchResult r = run_go(engine, mate_in_2, go);
    EXPECT_EQ(r.bestmove, "c3c8") << go;
    EXPECT_TRUE(reports(r, "mate 2")) << go;
    EXPECT_LT(deepest_iteration(r), 5) << go;  // found long before the last iteration
  }
  // No mate, or the side to move is the one being mated: iterations to 2N + 10 plies.
  SearchResult none = run_go(engine, "position startpos", "go mate 1");
  EXPECT_EQ(deepest_iteration(none), 12);
  EXPECT_FALSE(none.bestmove.empty());
  SearchResult mated = run_go(engine, mate_in_2 + " moves c3c8", "go mate 2");
  EXPECT_EQ(deepest_iteration(mated), 14);
  EXPECT_EQ(mated.bestmove, "a8c8");
  // A node limit on the same line ends the search long before.
  SearchResult both = run_go(engine, "position startpos", "go mate 4 nodes 5000");
  EXPECT_LE(final_nodes(both), 9000);
  EXPECT_LT(deepest_iteration(both), 9);
}

// Mates of 2 to 8 moves from games, their length confirmed by an independent engine. The
// reductions hide most of them beyond 2N + 1 plies; all but two start with a quiet move.
TEST_F(Play, GoMateFindsEveryMateOfTheTable) {
  single_process();
  struct Case {
    const char* fen;
    int moves;
    const char* first = nullptr;  // the only mating move, when the test names it
  } cases[] = {
      {"8/5k2/8/1b2Q3/7p/5K2/7P/BN5R w - - 0 1", 4, "e5b5"},  // e5f6 mates only in 5
      {"3n1rk1/pp1q2pp/5p2/NP1n4/P1pP3P/5pP1/r4P1R/2K5 b - - 1 28", 2},
      {"r4rk1/1b6/p2p3p/P2p2p1/3pPPPn/N5qP/1PP3B1/6RK b - - 0 27", 2},
      {"1r5N/5Qpk/8/1P1p3p/P7/6P1/2PP1PBP/1R2R1K1 w - - 1 26", 2},
      {"r7/2p2k2/p2p2pp/P2P1p1n/1p5b/4P3/5r2/7K b - - 1 42", 3},
      {"R1n1kb1Q/5p2/2p1n1pp/p3N3/P7/2N4P/2PP1PP1/1R4K1 w - - 0 23", 3},
      {"4Qbkr/p4p1p/4np2/1pP2N2/1P3p2/P4R1P/6P1/3R2K1 w - - 0 31", 3},
      {"4r3/p1pk1pbp/p2p4/5P2/8/3K1P2/6rP/8 b - - 0 27", 4},
      {"4r3/p1pk1p1p/p2p1b2/8/5P2/3K4/7r/8 b - - 0 29", 4},
      {"2b1kr2/3np1Qp/prp3p1/B1N2p2/2B5/4P3/P4PPP/R2R2K1 w - - 3 25", 4},
      {"3B4/1k3P2/1p1p4/1P3BPp/p6P/2P4N/1P3P2/2K4R w - - 0 28", 4},
      {"7r/1b1R3p/7k/2B5/p7/1PNBPN2/5PPP/2K4R w - - 5 27", 4},
      {"8/pp3k2/2n1pp2/3p4/P4b2/2Pb4/1P3P1r/K7 b - - 1 32", 5},
      {"R3r2k/4q3/2P4p/3Q1ppN/3Pp2n/2P1P3/5PPP/R5K1 w - - 3 33", 5},
      {"r7/1b1R3p/7k/2B5/p1B5/1PN1PN2/5PPP/2K4R w - - 3 26", 5},
      {"4rk2/1pp5/1n5n/pP1p2qP/P2P2p1/R1P2p2/4NPP1/1b1K1BR1 b - - 5 26", 5},
      {"3R4/p7/1pkP4/7p/P1PB4/1R6/1P3PPK/8 w - - 0 33", 5},
      {"5b2/P2Qp2k/3n1p2/2pB2pP/2P5/P1B5/4PP1p/R4RK1 w - - 0 31", 6},
      {"5k2/1Q6/5b1p/2Pp4/p5P1/P1P1PN2/1P3P1P/R3K1R1 w Q - 1 29", 6},
      {"8/1p3n2/6p1/3ppb2/8/pk3K2/8/8 b - - 1 45", 6},
      {"r4k2/7p/2pb2p1/3b1p2/8/4P1PP/p4P1K/5R2 b - - 1 32", 6},
      {"R1n1kb1Q/5p2/2p1b1pp/p1n1N3/P1B5/2N4P/2PP1PP1/1R4K1 w - - 0 22", 6},
      {"8/1p3n2/6p1/3ppb2/p7/1k2K3/8/8 b - - 1 44", 7},
      {"k1n2b1r/r3npp1/B1p4p/QP2NP2/6P1/4P3/3P3P/R3K2R w KQ - 1 26", 7},
      {"2b1k1r1/1p3p1p/r4n2/2p5/p1Pp2P1/Pq1Pp1bP/4B1P1/RNK3NR b - - 1 22", 7},
      {"3k3r/1QpP4/p2p2p1/P2N2bp/4P3/8/1PP3P1/2KR3R w - - 0 25", 7},
      {"r4rk1/1b6/p2p3p/P2p2p1/3pP1Pn/N4P1P/1PP2qB1/6RK b - - 1 26", 7},
      {"8/1p3n2/6p1/p2ppb2/8/1k6/5K2/8 b - - 1 43", 8},
      {"rnbq2nr/bp4k1/3P3p/pN2N1p1/3P4/2PB4/P5PP/R1BQK2R w KQ - 1 17", 8},
      {"r7/3p1kpp/bp2p3/2b5/1p2P3/1P4q1/PP2RP2/R2N1K2 b - - 3 34", 8},
      {"1k4r1/2p2p2/Q3p3/8/2P2qp1/Pr5p/1PR4P/4R2K b - - 1 30", 8},
      {"2b1k1r1/1p3p1p/rq3n2/2p5/p1Pp2P1/PP1Pp1bP/2K1B1P1/RN4NR b - - 1 21", 8},
  };
  for (const Case& c : cases) {
    const std::string go = "go mate " + std::to_string(c.moves);
    SearchResult r = run_go(engine, std::string("position fen ") + c.fen, go, 60000);
    int found = 0;
    EXPECT_EQ(sscanf(r.last_score.c_str(), "mate %d", &found), 1) << c.fen << ": " << r.last_score;
    EXPECT_GE(found, 1) << c.fen;
    EXPECT_LE(found, c.moves) << c.fen;
    if (c.first) {
      EXPECT_EQ(r.bestmove, c.first);
    }
  }
}

TEST_F(Play, SameSearchSameNodeCount) {
  single_process();
  long long counts[2] = {0, 0};
  for (long long& count : counts) {
    engine.send("ucinewgame");
    count = final_nodes(run_go(engine, "position startpos moves d2d4 g8f6", "go depth 9"));
  }
  EXPECT_GT(counts[0], 0);
  EXPECT_EQ(counts[0], counts[1]);
}

// A cornered king's lone moves are forced, not singular. Tested as singular, each of them was
// extended by more than the ply it cost, and depth 15 of this four-piece dead draw took over
// 300 million nodes (about 7 million now); the node limit only keeps a relapse short.
TEST_F(Play, ForcedRepliesDoNotDeepenTheirLines) {
  single_process();
  SearchResult r = run_go(engine, "position fen 7k/8/7K/7P/8/8/8/5B2 w - - 0 1",
                          "go depth 15 nodes 60000000", 60000);
  EXPECT_EQ(field_value(result_line(r), "depth"), 15);
  EXPECT_LT(final_nodes(r), 30000000);
}

// Every move of every reported variation is legal where it stands.
TEST_F(Play, PrincipalVariationsHoldOnlyLegalMoves) {
  const char* fens[] = {
      "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
      "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
      "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
  };
  for (const char* fen : fens) {
    engine.send("ucinewgame");
    SearchResult r = run_go(engine, std::string("position fen ") + fen, "go depth 10");
    int checked = 0;
    for (const std::string& l : r.lines) {
      const size_t at = l.find(" pv ");
      if (!starts_with(l, "info depth") || at == std::string::npos) continue;
      ASSERT_TRUE(set_position(fen));
      std::istringstream in(l.substr(at + 4));
      std::string text;
      int plies = 0;
      while (in >> text) {
        Move legal[256];
        const int n = simple_legal_moves(legal);
        const Move m = text_to_move(text.c_str());
        bool found = false;
        for (int i = 0; i < n; i++) found |= legal[i] == m;
        ASSERT_TRUE(found) << fen << ": " << l << " at " << text;
        play_move(m);
        if (++plies >= 100) break;
      }
      checked++;
    }
    EXPECT_GT(checked, 0) << fen;
  }
}

// With several lines the final line carries the best line's score, not the one of the search
// before it.
TEST_F(Play, MultiPvResultCarriesTheBestScore) {
  engine.send("setoption name Threads value 1");
  run_go(engine, "position startpos", "go depth 6");
  engine.send("setoption name MultiPV value 2");
  SearchResult r = run_go(engine, "position fen 6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1",
                          "go depth 6", 20000, false);
  EXPECT_EQ(r.bestmove, "d1d8");
  ASSERT_GE(r.lines.size(), 3u);
  const std::string& first = r.lines[r.lines.size() - 3];  // the final lines: multipv 1 and 2
  EXPECT_TRUE(starts_with(first, "info multipv 1 ")) << first;
  EXPECT_NE(first.find(" score mate 1 "), std::string::npos) << first;
}

// MultiPV holds whatever limits the search: each line has its index and a depth it was searched
// to, a move not scored yet has no line, and the final lines, before bestmove, are the K lines in
// order, the first naming the move played.
TEST_F(Play, MultiPvHoldsUnderEveryLimit) {
  engine.send("setoption name MultiPV value 3");
  const char* limits[] = {"go movetime 700", "go depth 9", "go nodes 300000",
                          "go wtime 4000 btime 4000 winc 50 binc 50", "go infinite"};
  const std::regex line_format("info multipv ([1-3]) depth ([0-9]+) .* pv ([a-h][1-8][a-h][1-8]).*");
  for (const char* go : limits) {
    engine.send("ucinewgame");
    engine.send("position startpos moves e2e4");
    engine.send(go);
    if (!strcmp(go, "go infinite")) {
      std::vector<std::string> seen;
      ASSERT_TRUE(engine.wait_for("info multipv 3 depth 8", 20000, &seen));
      engine.send("stop");
    }
    SearchResult r;
    ASSERT_TRUE(engine.wait_for("bestmove", 20000, &r.lines)) << go;
    const std::string bestmove = r.lines.back().substr(9, 4);
    bool seen_index[4] = {false, false, false, false};
    for (const std::string& l : r.lines) {
      EXPECT_EQ(l.find(" depth 0 "), std::string::npos) << go << ": " << l;
      std::smatch m;
      if (!std::regex_match(l, m, line_format)) continue;
      seen_index[std::stoi(m[1])] = true;
      EXPECT_GE(std::stoi(m[2]), 1) << l;
    }
    EXPECT_TRUE(seen_index[1] && seen_index[2] && seen_index[3]) << go;
    ASSERT_GE(r.lines.size(), 4u) << go;
    std::string first_moves[3];
    for (int i = 0; i < 3; i++) {
      const std::string& l = r.lines[r.lines.size() - 4 + size_t(i)];
      std::smatch m;
      ASSERT_TRUE(std::regex_match(l, m, line_format)) << go << ": " << l;
      EXPECT_EQ(std::stoi(m[1]), i + 1) << go << ": " << l;
      first_moves[i] = m[3];
    }
    EXPECT_EQ(first_moves[0], bestmove) << go;
    EXPECT_NE(first_moves[0], first_moves[1]) << go;
    EXPECT_NE(first_moves[1], first_moves[2]) << go;
    EXPECT_NE(first_moves[0], first_moves[2]) << go;
  }
}

// Every line a search writes has one of the formats an interface parses.
TEST_F(Play, OutputLinesHaveTheirFormats) {
  const std::string pv = "pv( [a-h][1-8][a-h][1-8][qrbn]?)+";
  const std::string score = "score (cp|mate) -?[0-9]+";
  const std::string figures = " nodes [0-9]+ nps [0-9]+";
  const std::regex depth_only("info depth [0-9]+");
  const std::regex iteration("info depth [0-9]+ seldepth [0-9]+ " + score + figures +
                             " hashfull [0-9]+ time [0-9]+ " + pv);
  const std::regex bound("info depth [0-9]+ seldepth [0-9]+ " + score +
                         " (lowerbound|upperbound)" + figures + " time [0-9]+ " + pv);
  const std::regex multipv("info multipv [1-3] depth [0-9]+ " + score + figures +
                           " hashfull [0-9]+ time [0-9]+ " + pv);
  const std::regex result("info depth [0-9]+ seldepth [0-9]+ " + score + "( lowerbound)?" +
                          figures + " time [0-9]+ " + pv);
  const std::regex best(
      "bestmove [a-h][1-8][a-h][1-8][qrbn]?( ponder [a-h][1-8][a-h][1-8][qrbn]?)?");
  engine.send("setoption name Threads value 1");
  SearchResult single = run_go(engine, "position startpos moves e2e4 c7c5", "go depth 10");
  engine.send("setoption name MultiPV value 3");
  SearchResult multi = run_go(engine, "position startpos moves d2d4", "go depth 9");
  int multipv_lines[4] = {0, 0, 0, 0};
  for (const SearchResult* r : {&single, &multi}) {
    for (const std::string& l : r->lines) {
      const bool known = std::regex_match(l, depth_only) || std::regex_match(l, iteration) ||
                         std::regex_match(l, bound) || std::regex_match(l, multipv) ||
                         std::regex_match(l, result) || std::regex_match(l, best);
      EXPECT_TRUE(known) << l;
      if (std::regex_match(l, multipv)) multipv_lines[l[13] - '0']++;
    }
  }
  EXPECT_TRUE(std::regex_match(result_line(single), result)) << result_line(single);
  EXPECT_TRUE(std::regex_match(result_line(multi), multipv)) << result_line(multi);
  EXPECT_GT(multipv_lines[1], 0);
  EXPECT_GT(multipv_lines[2], 0);
  EXPECT_GT(multipv_lines[3], 0);
}

// The final line is what an interface records for the move: it names the move played and the
// ponder move, and says the depth and score of the last iteration line, mates as mates.
TEST_F(Play, FinalLineSummarisesTheMovePlayed) {
  single_process();
  const struct {
    const char* position;
    const char* go;
  } cases[] = {
      {"position startpos moves e2e4 e7e5 g1f3", "go depth 10"},
      {"position fen r5k1/5ppp/8/8/8/2Q5/5PPP/2R3K1 w - - 0 1", "go depth 9"},  // mate in 2
      {"position fen r5k1/5ppp/8/8/8/2Q5/5PPP/2R3K1 w - - 0 1 moves c3c8", "go depth 9"},
  };
  for (const auto& c : cases) {
    SearchResult r = run_go(engine, c.position, c.go);
    const std::string final_line = result_line(r);
    std::string last;  // the last iteration line
    for (const std::string& l : r.lines)
      if (starts_with(l, "info depth") && l.find(" hashfull ") != std::string::npos) last = l;
    ASSERT_FALSE(last.empty()) << c.position;
    EXPECT_EQ(field_value(final_line, "depth"), field_value(last, "depth")) << final_line;
    EXPECT_EQ(field_value(final_line, "seldepth"), field_value(last, "seldepth")) << final_line;
    EXPECT_EQ(score_of(final_line), score_of(last)) << final_line;
    EXPECT_GE(field_value(final_line, "nodes"), field_value(last, "nodes"));
    EXPECT_GE(field_value(final_line, "time"), field_value(last, "time"));
    const std::vector<std::string> moves = pv_moves(final_line);
    ASSERT_FALSE(moves.empty()) << final_line;
    EXPECT_EQ(moves[0], r.bestmove);
    const std::string& best_line = r.lines.back();
    if (moves.size() > 1) {
      EXPECT_EQ(best_line, "bestmove " + moves[0] + " ponder " + moves[1]);
    } else {
      EXPECT_EQ(best_line, "bestmove " + moves[0]);
    }
  }
  EXPECT_EQ(score_of(result_line(run_go(engine, cases[1].position, cases[1].go))), "mate 2");
  EXPECT_EQ(score_of(result_line(run_go(engine, cases[2].position, cases[2].go))), "mate -1");
}

}  // namespace
