// The tablebase glue in this process: loading and its report, the tables' values of known
// positions, the in-tree probe and its scores, the root ranking, and the children's channel.
#include "search/tablebase.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "board/makemove.hpp"
#include "board/notation.hpp"
#include "board/position.hpp"
#include "eval/evaluate.hpp"
#include "parallel/hash.hpp"
#include "parallel/shared.hpp"
#include "platform/process.hpp"
#include "search/control.hpp"
#include "search/search.hpp"
#include "support/engine_setup.hpp"

#if VELK_SYZYGY

namespace fs = std::filesystem;

namespace {

constexpr char TABLES[] = VELK_SYZYGY_TABLES;
#ifdef _WIN32
constexpr char SEPARATOR[] = ";";
#else
constexpr char SEPARATOR[] = ":";
#endif

std::vector<std::string> report;
void collect(const char* line) { report.push_back(line); }

std::vector<std::string> load(const std::string& path) {
  report.clear();
  load_tablebases(path.data(), path.size(), collect);
  return report;
}

// A folder of our own with a copy of the test tables, removed (tables unloaded first: Windows
// keeps a mapped file) at the end.
struct TableCopy {
  fs::path dir;
  explicit TableCopy(const char* name, bool with_dtz = true) {
    dir = fs::temp_directory_path() / (name + std::to_string(proc.own_pid));
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& entry : fs::directory_iterator(TABLES)) {
      if (entry.path().extension() != ".rtbw" && (!with_dtz || entry.path().extension() != ".rtbz"))
        continue;
      const fs::path copy = dir / entry.path().filename();
      fs::copy_file(entry.path(), copy);
      // The set is read-only; its copies must be ours to spoil and remove.
      fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add);
    }
  }
  ~TableCopy() {
    load("");
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  std::string path() const { return dir.string(); }
};

class Tablebases : public ::testing::Test {
 protected:
  void SetUp() override {
    init_engine_for_tests();
    set_tablebase_options(1, 7, true);
    ASSERT_EQ(load(TABLES),
              std::vector<std::string>{"Found 16 WDL and 16 DTZ tablebase files (up to 4 pieces)"});
  }
  void TearDown() override {
    load("");
    set_tablebase_options(1, 7, true);
    limits.search_moves_active = 0;
  }
  // Evaluated, as the search's driver does before it lists the root moves.
  static void set(const char* fen) {
    ASSERT_TRUE(set_position(fen)) << fen;
    evaluate();
  }
};

// Positions whose value every endgame book gives, from the side to move's view; the distance
// to zeroing where it is plain (1: mate, capture or pawn move at once; 0: no move or a draw).
TEST_F(Tablebases, KnownPositionsHaveTheirValue) {
  constexpr int LOSS = 0, DRAW = 2, WIN = 4, ANY = -1;
  struct Case {
    const char* fen;
    int wdl;
    int dtz;
  } cases[] = {
      {"4k3/8/8/8/8/8/8/3QK3 w - - 0 1", WIN, ANY},  // KQvK
      {"4k3/8/8/8/8/8/8/3QK3 b - - 0 1", LOSS, ANY},
      {"k7/8/1K6/8/8/8/7Q/8 w - - 0 1", WIN, 1},    // Qh8 mates
      {"k7/1Q6/1K6/8/8/8/8/8 b - - 0 1", LOSS, 0},  // mated
      {"k7/2Q5/1K6/8/8/8/8/8 b - - 0 1", DRAW, 0},  // stalemate
      {"8/8/8/8/8/2k5/1Q6/7K b - - 0 1", DRAW, 0},  // the king takes the queen
      {"8/8/8/4k3/8/8/8/KR6 w - - 0 1", WIN, ANY},  // KRvK
      {"k7/8/1K6/8/8/8/8/7R w - - 0 1", WIN, 1},    // Rh8 mates
      // KPvK: the king in front of its pawn on the sixth wins, not with a rook pawn; the
      // defender's king in front of the pawn holds it.
      {"1k6/8/2K5/1P6/8/8/8/8 w - - 0 1", WIN, ANY},
      {"1k6/8/2K5/1P6/8/8/8/8 b - - 0 1", LOSS, ANY},
      {"k7/8/1K6/P7/8/8/8/8 w - - 0 1", DRAW, 0},
      {"k7/8/8/8/8/8/P7/7K w - - 0 1", DRAW, 0},
      {"8/8/8/8/8/4k3/4P3/4K3 w - - 0 1", DRAW, 0},
      {"4k3/8/8/8/8/8/8/1n2KB2 w - - 0 1", DRAW, 0},  // KBvKN
      {"3k4/8/8/8/8/8/3r4/3QK3 w - - 0 1", WIN, 1},   // KQvKR: Qxd2
      {"8/8/8/2k5/8/8/1r6/3QK3 w - - 0 1", WIN, ANY},
      {"4k3/8/8/8/8/3b4/8/R3K3 w - - 0 1", DRAW, 0},  // KRvKB
      {"8/1P5p/8/8/8/8/8/k3K3 w - - 0 1", WIN, 1},    // KPvKP: b8=Q
      {"k7/8/8/p7/P7/8/8/K7 w - - 0 1", DRAW, 0},     // blocked rook pawns
  };
  for (const Case& c : cases) {
    set(c.fen);
    TablebaseVerdict v;
    ASSERT_TRUE(probe_position(v)) << c.fen;
    EXPECT_EQ(v.wdl, c.wdl) << c.fen;
    if (c.dtz != ANY) {
      EXPECT_EQ(v.dtz, c.dtz) << c.fen;
    }
  }
  // Five pieces are beyond the set.
  set("8/8/8/2k5/8/8/1r6/2BQK3 w - - 0 1");
  TablebaseVerdict v;
  EXPECT_FALSE(probe_position(v));
}

// Right after a capture or a pawn move the search gets the tables' score, a win or a loss in
// the band below the mates and a draw as 0, and keeps it in the main hash: a win as a lower
// bound, a loss as an upper bound, a draw as both. A bound settles the node only when it lies
// outside the window; there is no probe after a reversible move or below the probe depth.
TEST_F(Tablebases, TreeProbeScoresAndStores) {
  constexpr int NONE = 12345;
  struct Case {
    const char* fen;
    const char* move;
    int depth, alpha, beta;
    bool settles;
    int score;  // for the side to move after the move, at ply 1; NONE: no probe
  } cases[] = {
      {"3k4/8/8/8/8/8/3r4/3QK3 w - - 0 1", "d1d2", 4, -100, 100, true, 1 - TABLEBASE_WIN},
      {"3k4/8/8/8/8/8/3r4/3QK3 b - - 0 1", "d2d1", 4, -100, 100, true, 0},  // Kxd1 draws
      {"8/1P5p/8/8/8/8/8/k3K3 b - - 0 1", "h7h5", 4, -100, 100, true, TABLEBASE_WIN - 1},
      // The win is known, but a mate is looked for.
      {"8/1P5p/8/8/8/8/8/k3K3 b - - 0 1", "h7h5", 4, MATE - 60, MATE - 50, false,
       TABLEBASE_WIN - 1},
      {"8/1P5p/8/8/8/8/8/k3K3 b - - 0 1", "h7h5", 1, -100, 100, false, NONE},     // too shallow
      {"4k3/8/8/8/8/3b4/8/R3K3 w - - 0 1", "e1f2", 4, -100, 100, false, NONE},    // reversible
      {"4k3/8/8/8/8/3b4/n7/R3K2N w - - 0 1", "a1a2", 4, -100, 100, false, NONE},  // 5 pieces
  };
  for (const Case& c : cases) {
    clear_hash_tables(true);
    set(c.fen);
    const Move m = text_to_move(c.move);
    play_move(m);
    int score = NONE;
    search_detail::TablebaseBound b{};
    const bool known = search_detail::tablebase_bound(c.alpha, c.beta, c.depth, b);
    const bool settled = known && b.settled;
    if (known) score = b.value;
    EXPECT_EQ(settled, c.settles) << c.fen << " " << c.move;
    EXPECT_EQ(score, c.score) << c.fen << " " << c.move;
    const HashEntry* entry = probe_hash(cur().key);
    EXPECT_EQ(entry != nullptr, c.score != NONE) << c.fen << " " << c.move;
    if (entry && c.score >= 0) {
      EXPECT_EQ(hash_low(*entry), c.score);
      EXPECT_GE(entry->low_depth, c.depth);
    }
    if (entry && c.score <= 0) {
      EXPECT_EQ(hash_high(*entry), c.score);
      EXPECT_GE(entry->high_depth, c.depth);
    }
    if (entry && c.score != 0) {
      EXPECT_EQ(c.score > 0 ? entry->high_depth : entry->low_depth, 0);
    }
    unmake_move_any(m);
  }
}

// The root keeps only the moves with the best outcome among those "searchmoves" allows, the
// under-promotions the move generators leave out included, and notes the verdict it shows.
TEST_F(Tablebases, RootKeepsTheBestMoves) {
  struct Case {
    const char* fen;
    std::vector<const char*> allowed;  // "searchmoves"; empty: every move
    std::vector<const char*> kept;     // in any order
    int shown;
  } cases[] = {
      // Only b8=R wins: b8=Q stalemates.
      {"8/1P6/k7/8/K7/8/8/8 w - - 0 1", {}, {"b7b8r"}, TABLEBASE_WIN},
      {"8/1P6/k7/8/K7/8/8/8 w - - 0 1", {"b7b8q", "b7b8n"}, {"b7b8q", "b7b8n"}, 0},
      // Only the king's steps that keep the pawn win; both of White's moves hold the draw.
      {"1k6/8/2K5/1P6/8/8/8/8 w - - 0 1", {}, {"c6b6"}, TABLEBASE_WIN},
      {"8/8/8/8/8/4k3/4P3/4K3 w - - 0 1", {}, {"e1d1", "e1f1"}, 0},
      {"1k6/8/2K5/1P6/8/8/8/8 b - - 0 1", {}, {"b8a8", "b8a7", "b8c8"}, -TABLEBASE_WIN},
  };
  for (const Case& c : cases) {
    set(c.fen);
    limits.search_moves_active = !c.allowed.empty();
    limits.search_moves_count = 0;
    for (const char* m : c.allowed)
      limits.search_moves[limits.search_moves_count++] = text_to_move(m);
    build_root_list();
    std::vector<std::string> kept;
    for (int i = 0; root_result.root_list[i].move; i++) {
      char text[8];
      move_to_text(Move(root_result.root_list[i].move), text);
      kept.push_back(text);
    }
    EXPECT_EQ(root_result.root_count, int(kept.size()));
    std::vector<std::string> expected(c.kept.begin(), c.kept.end());
    std::sort(kept.begin(), kept.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(kept, expected) << c.fen;
    EXPECT_EQ(shown_root_score(123), c.shown) << c.fen;
    // A mate the search finds, or a tablebase score of its own, stays as it is.
    EXPECT_EQ(shown_root_score(MATE - 7), MATE - 7);
    EXPECT_EQ(shown_root_score(TABLEBASE_WIN - 9), TABLEBASE_WIN - 9);
  }
}

// Without DTZ files the root is ranked by win, draw or loss alone.
TEST_F(Tablebases, WdlTablesAloneRankTheRoot) {
  TableCopy wdl_only("velk-wdl-tables-", false);
  EXPECT_EQ(load(wdl_only.path()),
            std::vector<std::string>{"Found 16 WDL and 0 DTZ tablebase files (up to 4 pieces)"});
  set("8/1P6/k7/8/K7/8/8/8 w - - 0 1");
  build_root_list();
  ASSERT_EQ(root_result.root_count, 1);
  EXPECT_EQ(root_result.root_list[0].move, text_to_move("b7b8r"));
  EXPECT_EQ(shown_root_score(0), TABLEBASE_WIN);
}

// A win the fifty-move rule spoils from here on (KRvK with the count at 90) is a draw with
// Syzygy50MoveRule on and a small plus with it off; tables beyond SyzygyProbeLimit rank nothing.
TEST_F(Tablebases, OptionsDecideWhatCounts) {
  const char* fen = "8/8/8/4k3/8/8/8/KR6 w - - 0 1";
  set(fen);
  cur().reversible_plies = 90;
  build_root_list();
  EXPECT_EQ(shown_root_score(5), 0);
  set_tablebase_options(1, 7, false);
  set(fen);
  cur().reversible_plies = 90;
  build_root_list();
  EXPECT_EQ(shown_root_score(5), TABLEBASE_CURSED_WIN);
  set_tablebase_options(1, 2, true);
  set(fen);
  build_root_list();
  EXPECT_EQ(shown_root_score(5), 5);
  EXPECT_GT(root_result.root_count, 10);
  EXPECT_EQ(tablebase_hits(), 0);
  set_tablebase_options(3, 7, true);
  EXPECT_EQ(tablebases.probe_depth, 6);
  EXPECT_EQ(tablebases.pieces, 4);
}

// Turns the byte at `Offset` of a file into its complement.
template <int Offset>
void flip(const fs::path& file) {
  std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
  f.seekg(Offset);
  const char c = char(~f.get());
  f.seekp(Offset);
  f.put(c);
}

// Bad paths and bad files: one clear line each, no crash, the other tables still used.
TEST_F(Tablebases, BadInputIsReportedAndTheRestUsed) {
  TableCopy blanks("velk tables with blanks ");
  EXPECT_EQ(load(blanks.path()),
            std::vector<std::string>{"Found 16 WDL and 16 DTZ tablebase files (up to 4 pieces)"});

  const std::string missing = (fs::temp_directory_path() / "velk-no-such-folder").string();
  EXPECT_EQ(load(missing), std::vector<std::string>{"no tablebases found in " + missing});
  EXPECT_EQ(tablebases.pieces, 0);
  const std::string long_path(5000, 'x');
  EXPECT_EQ(load(long_path), std::vector<std::string>{"no tablebases found in " + long_path});
  EXPECT_EQ(load(missing + SEPARATOR + TABLES),
            (std::vector<std::string>{"no tablebases found in " + missing,
                                      "Found 16 WDL and 16 DTZ tablebase files (up to 4 pieces)"}));

  // Empty folders, at the end of a path too, never reach Fathom (it reads past its buffer
  // on them): it is given one folder of links.
  for (const std::string& path : {std::string(TABLES) + SEPARATOR, SEPARATOR + std::string(TABLES),
                                  std::string(TABLES) + SEPARATOR + SEPARATOR + SEPARATOR}) {
    EXPECT_EQ(load(path),
              std::vector<std::string>{"Found 16 WDL and 16 DTZ tablebase files (up to 4 pieces)"})
        << path;
    EXPECT_EQ(strchr(shared_state.block->tablebases.path, SEPARATOR[0]), nullptr) << path;
  }
  for (const std::string& path : {std::string(SEPARATOR), std::string(4, SEPARATOR[0])}) {
    EXPECT_EQ(load(path), std::vector<std::string>{"no tablebases found in " + path});
    EXPECT_STREQ(shared_state.block->tablebases.path, "");
  }

  // KQvK's WDL file cut short, renamed, holding something else, far too large, a folder,
  // damaged where Fathom would trust it (its side flags, a piece, the compression tables, an
  // index entry, or cut by a block), or not the data its checksum was made of: it is named and
  // left out, and its DTZ file is then of no use either.
  TableCopy broken("velk-broken-tables-");
  const fs::path wdl = broken.dir / "KQvK.rtbw";
  const std::string name = wdl.string();
  struct Case {
    const char* what;
    void (*spoil)(const fs::path&);
    std::vector<std::string> lines;
  } cases[] = {
      {"truncated",
       [](const fs::path& f) { fs::resize_file(f, fs::file_size(f) / 2); },
       {name + " is not a complete tablebase file"}},
      {"renamed", [](const fs::path& f) { fs::rename(f, f.string() + ".old"); }, {}},
      {"not a table",
       [](const fs::path& f) {
         std::ofstream(f, std::ios::binary | std::ios::trunc) << std::string(80, 'x');
       },
       {name + " is not a tablebase file"}},
      {"too large",
       [](const fs::path& f) { fs::resize_file(f, (1 << 20) + 16); },
       {name + " is too large for a tablebase file"}},
      {"a folder",
       [](const fs::path& f) {
         fs::remove(f);
         fs::create_directory(f);
       },
       {name + " is not a regular file"}},
      {"flags flipped", flip<4>, {name + " is damaged"}},
      {"a piece flipped", flip<6>, {name + " is damaged"}},
      {"a table's kind flipped", flip<10>, {name + " is damaged"}},
      {"a code length flipped", flip<20>, {name + " is damaged"}},
      {"an index entry flipped", flip<91>, {name + " is damaged"}},
      {"a block short",
       [](const fs::path& f) { fs::resize_file(f, fs::file_size(f) - 64); },
       {name + " is damaged"}},
      // Past what the layout check reads: only the checksum sees these.
      {"a compressed byte flipped", flip<200>, {name + " is damaged (checksum mismatch)"}},
      {"the checksum flipped", flip<271>, {name + " is damaged (checksum mismatch)"}},
  };
  const std::string fifteen = "Found 15 WDL and 15 DTZ tablebase files (up to 4 pieces)";
  for (const Case& c : cases) {
    load("");
    fs::remove_all(wdl);
    fs::copy_file(fs::path(TABLES) / "KQvK.rtbw", wdl);
    fs::permissions(wdl, fs::perms::owner_write, fs::perm_options::add);
    c.spoil(wdl);
    std::vector<std::string> expected = c.lines;
    expected.push_back(fifteen);
    EXPECT_EQ(load(broken.path()), expected) << c.what;
    TablebaseVerdict v;
    set("4k3/8/8/8/8/8/8/3QK3 w - - 0 1");
    EXPECT_FALSE(probe_position(v)) << c.what;
    set("8/8/8/4k3/8/8/8/KR6 w - - 0 1");
    EXPECT_TRUE(probe_position(v) && v.wdl == 4) << c.what;
  }
  fs::remove_all(wdl);

  // Past the checksum budget files are used on their layout alone and counted; the small
  // tables come first and are still verified.
  fs::copy_file(fs::path(TABLES) / "KQvK.rtbw", wdl);
  fs::permissions(wdl, fs::perms::owner_write, fs::perm_options::add);
  flip<200>(wdl);
  tablebases.checksum_budget = u64(1) << 20;
  const std::vector<std::string> lines = load(broken.path());
  tablebases.checksum_budget = TABLEBASE_CHECKSUM_BUDGET;
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], name + " is damaged (checksum mismatch)");
  EXPECT_NE(lines[1].find(" MiB) not verified against their checksums (at most 1 MiB are read "
                          "at load)"),
            std::string::npos)
      << lines[1];
  EXPECT_GT(atoi(lines[1].c_str()), 0) << lines[1];
  EXPECT_EQ(lines[2], fifteen);
  fs::remove_all(wdl);

  // A good copy in a later folder stands in for a bad file in an earlier one.
  fs::create_directory(wdl);
  EXPECT_EQ(load(broken.path() + SEPARATOR + TABLES),
            (std::vector<std::string>{name + " is not a regular file",
                                      "Found 16 WDL and 16 DTZ tablebase files (up to 4 pieces)"}));
  TablebaseVerdict v;
  set("4k3/8/8/8/8/8/8/3QK3 w - - 0 1");
  EXPECT_TRUE(probe_position(v) && v.wdl == 4);
}

// A child takes over what the first process has loaded, and the options, when it is idle; an
// unchanged generation leaves it alone.
TEST_F(Tablebases, ChildrenFollowTheFirstProcess) {
  TablebaseShare& s = shared_state.block->tablebases;
  const int loaded = s.generation;
  EXPECT_EQ(loaded % 2, 0);
  // Fathom, here and in the children, reads the tables through a private folder of links,
  // made anew at each load; the old one goes.
  const fs::path links = s.path;
  EXPECT_NE(links, fs::path(TABLES));
  EXPECT_TRUE(fs::is_regular_file(links / "KQvK.rtbw"));
  load(TABLES);
  EXPECT_NE(fs::path(s.path), links);
  EXPECT_FALSE(fs::exists(links));
  // As if this were a child that had seen nothing yet.
  load("");
  tablebases.generation = 0;
  s.generation = loaded + 2;
  snprintf(s.path, sizeof s.path, "%s", TABLES);
  s.probe_depth = 8;
  follow_tablebases();
  EXPECT_EQ(tablebases.pieces, 4);
  EXPECT_EQ(tablebases.probe_depth, 8);
  set("4k3/8/8/8/8/8/8/3QK3 w - - 0 1");
  TablebaseVerdict v;
  EXPECT_TRUE(probe_position(v));
  s.probe_depth = 4;  // no new generation: not read
  follow_tablebases();
  EXPECT_EQ(tablebases.probe_depth, 8);
}

}  // namespace

#endif
