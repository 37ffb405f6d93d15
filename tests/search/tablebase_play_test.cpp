// The engine with Syzygy tables as an interface sees it: the root's choice and score, the
// in-tree probe, tbhits, the tables in every process, and games converted within the rule.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board/legality.hpp"
#include "board/makemove.hpp"
#include "board/notation.hpp"
#include "board/position.hpp"
#include "eval/evaluate.hpp"
#include "search/search.hpp"
#include "search/tablebase.hpp"
#include "support/engine_process.hpp"
#include "support/engine_setup.hpp"

#if VELK_SYZYGY

namespace {

namespace fs = std::filesystem;

const std::string SET_TABLES = std::string("setoption name SyzygyPath value ") + VELK_SYZYGY_TABLES;

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

struct Search {
  std::vector<std::string> lines;
  std::string bestmove;
  std::string score;       // "cp 0", "mate 3": of the last iteration line
  std::string final_line;  // the summary line just before bestmove
  int final_score = 0;     // its centipawns (mate scores as MATE - plies)
  long long tbhits = -1;   // its tbhits; -1 when it has none
};

Search go(EngineProcess& engine, const std::string& fen, const std::string& limits) {
  Search s;
  engine.send("ucinewgame");
  engine.send("position fen " + fen);
  engine.send("go " + limits);
  EXPECT_TRUE(engine.wait_for("bestmove", 60000, &s.lines)) << fen;
  for (const std::string& l : s.lines) {
    std::istringstream in(l);
    std::string word;
    in >> word;
    if (word == "bestmove") in >> s.bestmove;
    const bool iteration = starts_with(l, "info depth") && l.find(" score ") != std::string::npos;
    if (iteration) s.final_line = l;
    while (in >> word)
      if (word == "score" && iteration) {
        std::string kind, value;
        in >> kind >> value;
        s.score = kind + " " + value;
      }
  }
  std::istringstream in(s.final_line);
  std::string word;
  while (in >> word) {
    if (word == "tbhits") in >> s.tbhits;
    if (word != "score") continue;
    std::string kind;
    int value = 0;
    in >> kind >> value;
    s.final_score = kind == "cp" ? value : value > 0 ? MATE - 2 * value : -MATE - 2 * value;
  }
  return s;
}

class TablebasePlay : public ::testing::Test {
 protected:
  void SetUp() override {
    init_engine_for_tests();
    ASSERT_TRUE(engine.wait_for("Velk"));
    engine.send("setoption name Threads value 1");
    const std::vector<std::string> r = reply_to(engine, {SET_TABLES});
    ASSERT_EQ(r.front(), "info string Found 16 WDL and 16 DTZ tablebase files (up to 4 pieces)");
    // The test process knows the tables too, to judge the engine's moves.
    load_tablebases(VELK_SYZYGY_TABLES, strlen(VELK_SYZYGY_TABLES), [](const char*) {});
  }
  void TearDown() override { load_tablebases("", 0, [](const char*) {}); }
  EngineProcess engine;
};

bool in_check_now() {
  return square_attacked(king_square(cur().turn), ~cur().turn, occupancy());
}

// The tables' verdict after `move` from `fen`, from the mover's point of view.
int wdl_after(const std::string& fen, const std::string& move) {
  EXPECT_TRUE(set_position(fen.c_str()));
  play_move(text_to_move(move.c_str()));
  TablebaseVerdict v{};
  EXPECT_TRUE(probe_position(v)) << fen << " " << move;
  return 4 - v.wdl;
}

// The root keeps the win and the search then finds the mate; a draw by the tables shows 0 at
// every depth, whatever the evaluation thinks of the extra pawn; tbhits count the probes.
TEST_F(TablebasePlay, RootKeepsTheResultAndShowsIt) {
  const char* krk = "3k4/8/4K3/8/8/8/8/7R w - - 0 1";
  Search s = go(engine, krk, "depth 12");
  EXPECT_EQ(wdl_after(krk, s.bestmove), 4) << s.bestmove;
  EXPECT_TRUE(starts_with(s.score, "mate ")) << s.score;
  EXPECT_GT(s.tbhits, 0);

  const char* kpk = "k7/8/8/8/8/8/P7/7K w - - 0 1";
  s = go(engine, kpk, "depth 12");
  EXPECT_EQ(wdl_after(kpk, s.bestmove), 2);
  for (const std::string& l : s.lines) {
    if (starts_with(l, "info depth") && l.find(" score ") != std::string::npos) {
      EXPECT_NE(l.find(" score cp 0 "), std::string::npos) << l;
      EXPECT_NE(l.find(" tbhits "), std::string::npos) << l;
    }
  }
  EXPECT_EQ(s.final_score, 0) << s.final_line;
  EXPECT_GT(s.tbhits, 0);

  // Only b8=R wins; the generators do not even offer it. MultiPV shows no other move.
  EXPECT_EQ(go(engine, "8/1P6/k7/8/K7/8/8/8 w - - 0 1", "depth 8").bestmove, "b7b8r");
  reply_to(engine, {"setoption name MultiPV value 3"});
  s = go(engine, "8/1P6/k7/8/K7/8/8/8 w - - 0 1", "depth 8");
  int multipv_lines = 0;
  for (const std::string& l : s.lines) {
    if (!starts_with(l, "info multipv")) continue;
    multipv_lines++;
    EXPECT_TRUE(starts_with(l, "info multipv 1 ")) << l;
    EXPECT_NE(l.find(" pv b7b8r"), std::string::npos) << l;
  }
  EXPECT_GT(multipv_lines, 0);
}

// Five pieces are beyond the tables, but a capture leads into KQvKN: a shallow search already
// scores it in the tablebase band, below the mates. Without the tables the score is the
// evaluation's and no tbhits are written.
TEST_F(TablebasePlay, TreeProbeGivesTheScore) {
  const char* fen = "1n2k3/8/8/3r4/8/8/8/3QK3 w - - 0 1";
  Search s = go(engine, fen, "depth 3");
  EXPECT_EQ(s.bestmove, "d1d5");
  EXPECT_GE(s.final_score, TABLEBASE_WIN - MAX_PLY) << s.final_line;
  EXPECT_LE(s.final_score, TABLEBASE_WIN) << s.final_line;
  EXPECT_GT(s.tbhits, 0);

  reply_to(engine, {"setoption name SyzygyPath value <empty>"});
  s = go(engine, fen, "depth 3");
  EXPECT_LT(s.final_score, 5000) << s.final_line;
  EXPECT_EQ(s.tbhits, -1);
  for (const std::string& l : s.lines) EXPECT_EQ(l.find("tbhits"), std::string::npos) << l;
}

// With UCI_ShowWDL the tables' results are certain odds: at a ranked root, drawn (its score 0)
// and won or lost (then mates, or scores in the tablebase band), and for a win the tree probe
// finds below a root beyond the tables.
TEST_F(TablebasePlay, ResultsGiveCertainOdds) {
  reply_to(engine, {"setoption name UCI_ShowWDL value true"});
  const struct {
    const char* fen;
    const char* wdl;
  } cases[] = {
      {"k7/8/8/8/8/8/P7/7K w - - 0 1", " wdl 0 1000 0 "},
      {"3k4/8/4K3/8/8/8/8/7R w - - 0 1", " wdl 1000 0 0 "},
      {"3k4/8/4K3/8/8/8/8/7R b - - 0 1", " wdl 0 0 1000 "},
      {"1n2k3/8/8/3r4/8/8/8/3QK3 w - - 0 1", " wdl 1000 0 0 "},
  };
  for (const auto& c : cases) {
    const Search s = go(engine, c.fen, "depth 8");
    int scored = 0;
    for (const std::string& l : s.lines) {
      if (l.find(" score ") == std::string::npos) continue;
      scored++;
      EXPECT_NE(l.find(c.wdl), std::string::npos) << c.fen << ": " << l;
    }
    EXPECT_GT(scored, 0) << c.fen;
  }
}

// The child of a restart loads the tables the first process has, and a running child takes over
// a new path: both probe them, which the table files mapped into the child show. A helper runs at
// idle priority, which on a busy machine can leave it no processor time at all; what is tested is
// which tables it probes, not when it gets to run, so the test gives it normal priority where the
// system allows it (root, or a nice limit of 20); elsewhere a few searches are allowed.
TEST_F(TablebasePlay, EveryProcessProbesTheTables) {
  reply_to(engine, {"setoption name Threads value 2"});
  int pid = 0;
  std::ifstream("/proc/" + std::to_string(engine.pid()) + "/task/" + std::to_string(engine.pid()) +
                "/children") >>
      pid;
  ASSERT_GT(pid, 0);
  // The child lowers its own priority during its start-up: only after that can it be raised.
  for (int i = 0; i < 1000 && sched_getscheduler(pid) != SCHED_IDLE &&
                  getpriority(PRIO_PROCESS, id_t(pid)) != 19;
       i++)
    usleep(10000);
  const sched_param normal{};
  if (sched_setscheduler(pid, SCHED_OTHER, &normal) == 0) setpriority(PRIO_PROCESS, id_t(pid), 0);

  auto child_probes = [&](const std::string& folder) {
    for (int attempt = 0; attempt < 20; attempt++) {
      go(engine, "1n2k3/8/8/3r4/8/8/8/3QK3 w - - 0 1", "depth 20");
      std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
      for (std::string line; std::getline(maps, line);)
        if (line.find(folder + "/K") != std::string::npos &&
            line.find(".rtbw") != std::string::npos)
          return true;
    }
    return false;
  };
  EXPECT_TRUE(child_probes(VELK_SYZYGY_TABLES));

  const fs::path copy = fs::temp_directory_path() / ("velk-tables-" + std::to_string(getpid()));
  fs::create_directories(copy);
  for (const auto& entry : fs::directory_iterator(VELK_SYZYGY_TABLES))
    fs::copy_file(entry.path(), copy / entry.path().filename(), fs::copy_options::skip_existing);
  EXPECT_EQ(reply_to(engine, {"setoption name SyzygyPath value " + copy.string()}).front(),
            "info string Found 16 WDL and 16 DTZ tablebase files (up to 4 pieces)");
  EXPECT_TRUE(child_probes(copy.string()));
  fs::remove_all(copy);
}

// Names in a SyzygyPath folder that are no table files (a FIFO, a folder, sparse files of
// 2^40 and 2^47 bytes with the right magic) and paths with empty folders: SyzygyPath answers
// at once, every process searches with the good tables, and quit still ends the engine
// leaving no private folder behind.
TEST_F(TablebasePlay, HostileFolderEntriesAreLeftAlone) {
  // On tmpfs, as there, a folder's size can pass the size rule and a sparse file can be huge.
  const fs::path dir = fs::path("/dev/shm") / ("velk-hostile-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const auto& entry : fs::directory_iterator(VELK_SYZYGY_TABLES))
    if (entry.path().extension() == ".rtbw" || entry.path().extension() == ".rtbz")
      fs::copy_file(entry.path(), dir / entry.path().filename());
  const auto sparse = [&](const char* name, uintmax_t size) {
    fs::remove(dir / name);
    std::ofstream(dir / name, std::ios::binary) << std::string("\x71\xe8\x23\x5d", 4);
    fs::resize_file(dir / name, size);
  };
  fs::remove(dir / "KQvK.rtbw");
  ASSERT_EQ(mkfifo((dir / "KQvK.rtbw").c_str(), 0600), 0);
  fs::remove(dir / "KRvK.rtbw");
  fs::create_directory(dir / "KRvK.rtbw");
  sparse("KBNvK.rtbw", (uintmax_t(1) << 40) + 16);
  sparse("KPvK.rtbw", (uintmax_t(1) << 47) + 16);
  const std::string d = dir.string();
  reply_to(engine, {"setoption name Threads value 2"});
  struct Case {
    std::string path;
    std::string found;
  } cases[] = {
      {d, "info string Found 12 WDL and 12 DTZ tablebase files (up to 4 pieces)"},
      {d + ":", "info string Found 12 WDL and 12 DTZ tablebase files (up to 4 pieces)"},
      {"::" + d + "::", "info string Found 12 WDL and 12 DTZ tablebase files (up to 4 pieces)"},
      {"::::", "info string no tablebases found in ::::"},
      {":", "info string no tablebases found in :"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> r = reply_to(engine, {"setoption name SyzygyPath value " + c.path});
    EXPECT_NE(std::find(r.begin(), r.end(), c.found), r.end()) << c.path;
    // KQvK is out (and KQvKR, which reads it, too), the rest of the set still answers.
    const Search kq = go(engine, "8/8/8/4k3/8/8/8/KQ6 w - - 0 1", "depth 4");
    EXPECT_FALSE(kq.bestmove.empty()) << c.path;
    if (c.found.find("Found") == std::string::npos) continue;
    const Search kqkr = go(engine, "8/8/8/4k3/8/2r5/8/KQ6 w - - 0 1", "depth 6");
    EXPECT_FALSE(kqkr.bestmove.empty()) << c.path;
    const Search kbkn = go(engine, "8/8/8/4k3/8/2n5/8/KB6 w - - 0 1", "depth 6");
    EXPECT_EQ(kbkn.score, "cp 0") << c.path;
    EXPECT_GT(kbkn.tbhits, 0) << c.path;
  }
  engine.send("quit");
  EXPECT_EQ(engine.wait_exit(10000), 0);
  const std::string own = "_" + std::to_string(engine.pid());
  for (const auto& entry : fs::directory_iterator("/dev/shm")) {
    const std::string name = entry.path().filename().string();
    EXPECT_FALSE(starts_with(name, "VELK_TABLES") && name.size() > own.size() &&
                 name.compare(name.size() - own.size(), own.size(), own) == 0)
        << name << " left behind";
  }
  fs::remove_all(dir);
}

// From a few 4-piece wins the engine with tables mates the one without them before the
// fifty-move rule draws the game.
TEST_F(TablebasePlay, ConvertsWinsWithinTheFiftyMoveRule) {
  EngineProcess plain;
  ASSERT_TRUE(plain.wait_for("Velk"));
  reply_to(plain, {"setoption name Threads value 1"});
  for (const char* fen : {"8/8/8/2k5/8/8/r7/3QK3 w - - 0 1", "8/8/8/4k3/8/8/8/KR6 w - - 0 1",
                          "8/8/8/3k4/8/8/8/KBN5 w - - 0 1"}) {
    ASSERT_TRUE(set_position(fen));
    TablebaseVerdict start{};
    ASSERT_TRUE(probe_position(start) && start.wdl == 4) << fen;
    engine.send("ucinewgame");
    plain.send("ucinewgame");
    std::string moves, now = fen;  // the game's moves; its position, as a FEN on our own board
    int reversible = 0;
    bool mated = false;
    for (int ply = 0; ply < 300 && !mated; ply++) {
      EngineProcess& mover = ply % 2 ? plain : engine;
      mover.send(std::string("position fen ") + fen + (moves.empty() ? "" : " moves" + moves));
      mover.send("go movetime 40");
      std::vector<std::string> seen;
      ASSERT_TRUE(mover.wait_for("bestmove", 10000, &seen)) << fen << moves;
      const std::string text = seen.back().substr(9, seen.back().find(' ', 9) - 9);
      // The move must be legal, and the fifty-move rule not yet met.
      ASSERT_TRUE(set_position(now.c_str()));
      Move legal[256];
      evaluate();  // the generator reads the attack sets
      int n = generate_legal_moves(legal);
      const Move m = text_to_move(text.c_str());
      ASSERT_NE(std::find(legal, legal + n, m), legal + n) << text << " after" << moves;
      const bool zeroing = pos.board.square[m.to()] || is_pawn(pos.board.square[m.from()]);
      play_move(m);
      reversible = zeroing ? 0 : reversible + 1;
      moves += " " + text;
      char position[100];
      position_to_fen(position);
      now = position;
      evaluate();
      if (generate_legal_moves(legal) == 0) {
        mated = ply % 2 == 0 && in_check_now();
        break;
      }
      ASSERT_LE(reversible, 100) << "drawn by the fifty-move rule: " << fen << moves;
    }
    EXPECT_TRUE(mated) << fen << moves;
  }
}

}  // namespace

#endif
