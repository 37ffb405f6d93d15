// The engine as an interface sees it: a process spoken to over pipes.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "search/tablebase.hpp"
#include "support/engine_process.hpp"

namespace {

using Lines = std::vector<std::string>;

// The reply to "uci" and the readyok after it; the Syzygy options only in a build with Fathom.
const size_t UCI_REPLY_LINES = TABLEBASES_BUILT ? 23 : 19;

long region_size(const std::string& name) {
  struct stat st;
  return stat(("/dev/shm/" + name).c_str(), &st) == 0 ? long(st.st_size) : -1;
}

TEST(Engine, BannerAndIdentification) {
  cpu_set_t set;
  sched_getaffinity(0, sizeof set, &set);
  const int processors = CPU_COUNT(&set);

  EngineProcess engine;
  expect_banner(engine);
  Lines lines = reply_to(engine, {"uci"});
  ASSERT_EQ(lines.size(), UCI_REPLY_LINES);
  const std::string prefix = "option name Threads type spin min 1 max 64 default ";
  ASSERT_EQ(lines[6].rfind(prefix, 0), 0u) << lines[6];
  const int threads_default = atoi(lines[6].c_str() + prefix.size());
  EXPECT_GE(threads_default, 1);
  EXPECT_LE(threads_default, std::min(processors, 64));
  Lines expected = {
      "id name Velk 2.1 x64",
      "id author Mirvalen",
      "option name Hash type spin min 1 max 65536 default 16",
      "option name Ponder type check default false",
      "option name MultiPV type spin min 1 max 64 default 1",
      "option name Clear Hash type button",
      lines[6],
      "option name Split in helpers type check default true",
      "option name PV Hash type check default true",
      "option name Aspiration window type check default true",
      "option name Large memory pages type check default true",
      "option name UCI_Chess960 type check default false",
      "option name Move Overhead type spin min 0 max 5000 default 0",
      "option name Debug Log File type string default <empty>",
      "option name UCI_LimitStrength type check default false",
      "option name UCI_Elo type spin min 1350 max 2850 default 1500",
      "option name UCI_ShowWDL type check default false",
      "uciok",
      "readyok",
  };
  const Lines syzygy = {
      "option name SyzygyPath type string default <empty>",
      "option name SyzygyProbeDepth type spin min 1 max 100 default 1",
      "option name Syzygy50MoveRule type check default true",
      "option name SyzygyProbeLimit type spin min 0 max 7 default 7",
  };
  if (TABLEBASES_BUILT) expected.insert(expected.end() - 7, syzygy.begin(), syzygy.end());
  EXPECT_EQ(lines, expected);
}

TEST(Engine, LinesThatAreNoCommandsGetNoReply) {
  EngineProcess engine;
  expect_banner(engine);
  // Whole-line commands with a trailing blank, an unknown word, an empty line, and the rest
  // of an over-long line: none may be answered.
  const std::string long_line = std::string(65535, ' ') + "isready";
  EXPECT_EQ(reply_to(engine, {"uci ", "isready ", "stop ", "hello", "", long_line}),
            Lines{"readyok"});
}

// An interface that sends "stop" as the bestmove arrives would read a second bestmove as the
// answer to its next "go".
TEST(Engine, StopAndPonderhitWhileIdleWriteNothing) {
  EngineProcess engine;
  expect_banner(engine);
  EXPECT_EQ(reply_to(engine, {"stop", "ponderhit"}), Lines{"readyok"});
  engine.send("go depth 2");
  ASSERT_TRUE(engine.wait_for("bestmove"));
  EXPECT_EQ(reply_to(engine, {"stop", "ponderhit", "stop"}), Lines{"readyok"});
}

TEST(Engine, DisplayShowsThePositionAfterMoves) {
  EngineProcess engine;
  expect_banner(engine);
  Lines lines = reply_to(engine, {"position startpos moves e2e4 c7c5 g1f3", "d"});
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[0], " 8  r n b q k b n r");
  EXPECT_EQ(lines[3], " 5  . . p . . . . .");
  EXPECT_EQ(lines[5], " 3  . . . . . N . .");
  EXPECT_EQ(lines[9], "Fen: rnbqkbnr/pp1ppppp/8/2p5/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2");
  ASSERT_EQ(lines[10].size(), 21u);
  EXPECT_EQ(lines[10].substr(0, 5), "Key: ");
  EXPECT_EQ(lines[10].find_first_not_of("0123456789abcdef", 5), std::string::npos);

  // The same position reached by a FEN has the same key.
  Lines again = reply_to(
      engine, {"position fen rnbqkbnr/pp1ppppp/8/2p5/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2", "d"});
  ASSERT_EQ(again.size(), 12u);
  EXPECT_EQ(again[10], lines[10]);
}

TEST(Engine, HashChangeRestartsWithoutBannerAndWithTheInitialPosition) {
  EngineProcess engine;
  expect_banner(engine);
  const std::string hash_region = region_name_of(REGION_HASH, engine.pid());
  reply_to(engine, {});
  EXPECT_EQ(region_size(hash_region), 16L << 20);

  Lines lines =
      reply_to(engine, {"position startpos moves e2e4", "setoption name Hash value 3", "d"});
  ASSERT_EQ(lines.size(), 12u);  // no second banner
  EXPECT_EQ(lines[9], "Fen: rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  EXPECT_EQ(region_size(hash_region), 2L << 20);

  // Threads restarts with the new count, which the uci reply then offers as the default.
  lines = reply_to(engine, {"setoption name Threads value 1", "uci"});
  ASSERT_EQ(lines.size(), UCI_REPLY_LINES);
  EXPECT_EQ(lines[6].substr(lines[6].rfind(' ')), " 1");
  EXPECT_EQ(region_size(hash_region), 2L << 20);  // Threads keeps the hash

  // Large memory pages: a change restarts and re-creates the hash; the same value does not.
  lines = reply_to(engine, {"position startpos moves d2d4",
                            "setoption name Large memory pages value true", "d"});
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[9], "Fen: rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR b KQkq - 0 1");
  lines = reply_to(engine, {"setoption name Large memory pages value false", "d"});
  ASSERT_EQ(lines.size(), 12u);  // no second banner
  EXPECT_EQ(lines[9], "Fen: rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
  EXPECT_EQ(region_size(hash_region), 2L << 20);
}

TEST(Engine, EpdWithoutItsFileSaysSo) {
  char dir[] = "/tmp/velk_epd_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  {
    EngineProcess engine({}, dir);
    expect_banner(engine);
    EXPECT_EQ(reply_to(engine, {"epd 100", "epd"}),
              (Lines{"File not found", "File not found", "readyok"}));
  }
  rmdir(dir);
}

struct Ending {
  const char* name;
  void (*end)(EngineProcess&);
  int status;
};

TEST(Engine, EveryWayOfEndingRemovesTheSharedRegions) {
  const Ending endings[] = {
      {"quit", [](EngineProcess& engine) { engine.send("quit"); }, 0},
      {"end of input", [](EngineProcess& engine) { engine.close_input(); }, 0},
      {"SIGTERM", [](EngineProcess& engine) { engine.signal(SIGTERM); }, 128 + SIGTERM},
      {"SIGINT", [](EngineProcess& engine) { engine.signal(SIGINT); }, 128 + SIGINT},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    EngineProcess engine;
    expect_banner(engine);
    reply_to(engine, {});
    EXPECT_FALSE(regions_of(engine.pid()).empty());
    ending.end(engine);
    EXPECT_EQ(engine.wait_exit(10000), ending.status);
    EXPECT_EQ(regions_of(engine.pid()), std::vector<std::string>{});
  }
}

TEST(Engine, ChildWithoutItsFirstProcessGivesUp) {
  // A pid that has just ended has no regions.
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  EngineProcess child({"child", std::to_string(gone), "3"});
  EXPECT_EQ(child.wait_exit(10000), 1);
  EXPECT_TRUE(child.drain(100).empty());  // a child writes nothing to standard output
}

// The count of the README's signature line, or -1 when it holds not exactly one.
long long readme_signature() {
  std::ifstream readme(VELK_README);
  const std::regex signature("    Nodes searched  : ([0-9]+)");
  long long count = -1;
  int found = 0;
  std::smatch m;
  for (std::string line; std::getline(readme, line);)
    if (std::regex_match(line, m, signature)) count = std::stoll(m[1]), found++;
  return found == 1 ? count : -1;
}

// The benchmark's node count is the search's signature: a change that alters what the search
// computes fails here until the README states the new count.
TEST(Engine, BenchArgumentSearchesTheReadmeSignatureAndExits) {
  const long long documented = readme_signature();
  ASSERT_GT(documented, 0) << "no single signature line in " << VELK_README;
  EngineProcess engine({"bench"});
  engine.close_input();
  Lines seen;
  ASSERT_TRUE(engine.wait_for("Nodes searched", 600000, &seen));
  EXPECT_EQ(seen.back(), "Nodes searched  : " + std::to_string(documented))
      << "a change that moves the count updates the README's signature line";
  EXPECT_EQ(engine.wait_exit(10000), 0);
  EXPECT_EQ(regions_of(engine.pid()), std::vector<std::string>{});
}

// A distributed-testing worker runs one "velk bench" per processor at once: each has regions of
// its own, the same count as a lone run, and leaves nothing behind.
TEST(Engine, BenchesSideBySideKeepToTheirOwnRegions) {
  auto nodes_of = [](EngineProcess& engine) {
    std::vector<std::string> seen;
    EXPECT_TRUE(engine.wait_for("Nodes/second", 120000, &seen));
    for (const std::string& l : seen)
      if (l.rfind("Nodes searched  : ", 0) == 0) return std::stoll(l.substr(18));
    return -1LL;
  };
  EngineProcess alone({"bench", "9"});
  const long long expected = nodes_of(alone);
  EXPECT_GT(expected, 0);
  constexpr int Count = 4;
  EngineProcess benches[Count] = {EngineProcess({"bench", "9"}), EngineProcess({"bench", "9"}),
                                  EngineProcess({"bench", "9"}), EngineProcess({"bench", "9"})};
  for (EngineProcess& b : benches) {
    ASSERT_TRUE(b.wait_for("Velk"));
    EXPECT_FALSE(regions_of(b.pid()).empty());
  }
  // A hash or table shared by mistake would change the counts.
  for (EngineProcess& b : benches) {
    EXPECT_EQ(nodes_of(b), expected);
    EXPECT_EQ(b.wait_exit(10000), 0);
    EXPECT_EQ(regions_of(b.pid()), std::vector<std::string>{});
  }
}

}  // namespace
