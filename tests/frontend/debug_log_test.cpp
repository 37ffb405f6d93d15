// The debug log seen from an interface: what a running engine appends to the file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/engine_process.hpp"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

Lines file_lines(const fs::path& file) {
  std::ifstream in(file);
  Lines lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The records' direction marks and lines, in order, after the time stamp is checked off.
Lines records(const Lines& lines) {
  static const std::regex RECORD(R"(\d\d:[0-5]\d:[0-5]\d\.\d\d\d (>>|<<) (.*))");
  Lines out;
  for (const std::string& line : lines) {
    std::smatch m;
    if (!std::regex_match(line, m, RECORD)) {
      ADD_FAILURE() << "not a record: " << line;
      continue;
    }
    out.push_back(m[1].str() + " " + m[2].str());
  }
  return out;
}

class DebugLog : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / ("velk log " + std::to_string(getpid()));
    fs::create_directories(folder);
    expect_banner(engine);
    reply_to(engine, {"setoption name Threads value 1"});
  }
  void TearDown() override { fs::remove_all(folder); }
  fs::path folder;
  EngineProcess engine;
};

// Every line read and written, marked and in the order they passed, appended to what the file
// held; setting the option empty closes the log.
TEST_F(DebugLog, RecordsEveryLineInAndOut) {
  const fs::path file = folder / "game log.txt";
  std::ofstream(file) << "earlier\n";
  const Lines opened =
      reply_to(engine, {"setoption name debug   log file value " + file.string() + "  ",
                        "position startpos moves e2e4", "uci"});
  engine.send("go depth 3");
  Lines search;
  for (std::string line; engine.read_line(line);) {
    search.push_back("<< " + line);
    if (line.rfind("bestmove", 0) == 0) break;
  }
  ASSERT_FALSE(search.empty());
  reply_to(engine, {"setoption name Debug Log File value"});
  reply_to(engine, {"uci"});  // not logged any more

  Lines expected = {">> position startpos moves e2e4", ">> uci"};
  for (const std::string& line : opened) {
    if (line == "readyok") expected.push_back(">> isready");
    expected.push_back("<< " + line);
  }
  expected.push_back(">> go depth 3");
  expected.insert(expected.end(), search.begin(), search.end());
  expected.insert(expected.end(), {">> setoption name Debug Log File value"});
  Lines lines = file_lines(file);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "earlier");
  lines.erase(lines.begin());
  EXPECT_EQ(records(lines), expected);
}

// A file that cannot be opened: one info string, no log, and the engine carries on.
TEST_F(DebugLog, APathThatCannotBeOpenedSaysSoOnce) {
  const fs::path file = folder / "no such folder" / "log.txt";
  const Lines reply = reply_to(engine, {"setoption name Debug Log File value " + file.string()});
  ASSERT_EQ(reply.size(), 2u);
  EXPECT_EQ(reply[0].rfind("info string Debug Log File: ", 0), 0u) << reply[0];
  EXPECT_EQ(reply[1], "readyok");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(reply_to(engine, {"position startpos"}), Lines{"readyok"});
}

}  // namespace
