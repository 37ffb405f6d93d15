// Loading the tablebases: Fathom's init, the report of what a SyzygyPath holds, and the
// children's following of the first process's settings through the shared block.
#include <cstdio>
#include <cstring>

#include "parallel/shared.hpp"
#include "search/tablebase.hpp"

#if VELK_SYZYGY
#include <tbprobe.h>

#include <filesystem>
#include <string>
#include <vector>
#endif

TablebaseState tablebases;

namespace {

TablebaseShare& share() { return shared_state.block->tablebases; }

// The path this process has handed to Fathom (a child compares the shared one with it).
char loaded_path[TABLEBASE_PATH_BYTES];

void update_probe_limit() {
  tablebases.pieces =
      tablebases.largest < tablebases.probe_limit ? tablebases.largest : tablebases.probe_limit;
}

#if VELK_SYZYGY

bool names_no_tables(const char* path) { return !*path || strcmp(path, "<empty>") == 0; }

// Fathom's separator of the folders of a path and the one it puts before a file name, and the
// largest tables it looks for (those of six and seven pieces only with a 64-bit address space).
#ifdef _WIN32
constexpr char FOLDER_SEPARATOR = ';';
constexpr char FILE_SEPARATOR[] = "\\";
#else
constexpr char FOLDER_SEPARATOR = ':';
constexpr char FILE_SEPARATOR[] = "/";
#endif
constexpr int FATHOM_MAX_PIECES = sizeof(size_t) < 8 ? 5 : 7;
constexpr u32 WDL_MAGIC = 0x5d23e871, DTZ_MAGIC = 0xa50c66d7;

// Fathom's init. Not safe while this process probes: only between searches.
void init_fathom(const char* path) {
  tb_init(names_no_tables(path) ? "" : path);
  // Fathom writes its complaint about an incomplete file with stdio, which nothing else here
  // uses for standard output: out with it now, before our own lines.
  fflush(stdout);
  // An empty path leaves Fathom's TB_LARGEST as it was; nothing is loaded then all the same.
  tablebases.largest = names_no_tables(path) ? 0 : int(TB_LARGEST);
  update_probe_limit();
  snprintf(loaded_path, sizeof loaded_path, "%s", path);
}

// Every table name Fathom looks for with up to `max_pieces` pieces: "K", the stronger side's
// pieces, "vK", the other side's, each side's pieces from queen to pawn; the side with more
// pieces first, and of two sides with as many, the one whose list comes first in that order.
std::vector<std::string> table_names(int max_pieces) {
  static const char LETTERS[] = "QRBNP";
  std::vector<std::string> sides[6];  // by the number of pieces besides the king
  sides[0] = {""};
  for (int n = 1; n <= 5; n++)
    for (const std::string& shorter : sides[n - 1])
      for (int k = shorter.empty() ? 0 : int(strchr(LETTERS, shorter.back()) - LETTERS); k < 5; k++)
        sides[n].push_back(shorter + LETTERS[k]);
  auto before = [](const std::string& a, const std::string& b) {
    for (size_t i = 0; i < a.size(); i++)
      if (a[i] != b[i]) return strchr(LETTERS, a[i]) < strchr(LETTERS, b[i]);
    return true;
  };
  std::vector<std::string> names;
  for (int total = 1; total <= max_pieces - 2; total++)
    for (int strong = total; 2 * strong >= total; strong--)
      for (const std::string& a : sides[strong])
        for (const std::string& b : sides[total - strong])
          if (a.size() > b.size() || before(a, b)) names.push_back("K" + a + "vK" + b);
  return names;
}

enum class FileState { missing, usable, incomplete, foreign };

// What Fathom will make of a table file: its size must be 16 more than a multiple of 64, and
// its first word is the kind's magic number.
FileState examine(const std::string& file, u32 magic) {
  FILE* f = fopen(file.c_str(), "rb");
  if (!f) return FileState::missing;
  unsigned char head[4] = {0, 0, 0, 0};
  const size_t read = fread(head, 1, 4, f);
  fclose(f);
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  if (error || size % 64 != 16) return FileState::incomplete;
  const u32 word = head[0] | head[1] << 8 | head[2] << 16 | u32(head[3]) << 24;
  return read == 4 && word == magic ? FileState::usable : FileState::foreign;
}

// A path as a report line shows it: an output line holds 16 KiB at most.
std::string shown(std::string path) {
  if (path.size() > 8000) path.replace(8000, std::string::npos, "...");
  return path;
}

// The folders of a path as Fathom reads them (empty ones skipped).
std::vector<std::string> folders_of(const char* path) {
  std::vector<std::string> folders;
  for (const char* p = path; *p;) {
    const char* end = strchr(p, FOLDER_SEPARATOR);
    if (!end) end = p + strlen(p);
    if (end > p) folders.emplace_back(p, end);
    p = *end ? end + 1 : end;
  }
  return folders;
}

// Looks for every table in the folders as Fathom does (the first folder that has the file
// gives it) and reports what it finds: the folders without any table, the files that are no
// tables (an incomplete one Fathom names itself), and the count of the usable ones.
void report_tables(const char* path, TablebaseReport say) {
  if (names_no_tables(path)) return;
  const std::vector<std::string> folders = folders_of(path);
  std::vector<bool> has_files(folders.size());
  int found = 0, largest = 0;
  std::string line;
  for (const std::string& name : table_names(FATHOM_MAX_PIECES)) {
    bool wdl_usable = false;
    for (const auto& [suffix, magic] : {std::pair{".rtbw", WDL_MAGIC}, {".rtbz", DTZ_MAGIC}}) {
      if (magic == DTZ_MAGIC && !wdl_usable) break;  // Fathom wants the WDL file first
      bool first = true;
      for (size_t f = 0; f < folders.size(); f++) {
        const std::string file = folders[f] + FILE_SEPARATOR + name + suffix;
        const FileState state = examine(file, magic);
        if (state == FileState::missing) continue;
        has_files[f] = true;
        if (!first) continue;
        first = false;
        if (state == FileState::foreign) {
          say((line = shown(file) + " is not a tablebase file").c_str());
          // Fathom drops the whole table once it has failed to read its DTZ file.
          if (magic == DTZ_MAGIC) found--;
        }
        if (state != FileState::usable) continue;
        found++;
        wdl_usable = true;
        if (int(name.size()) - 1 > largest) largest = int(name.size()) - 1;
      }
    }
  }
  if (!found) {
    say((line = "no tablebases found in " + shown(path)).c_str());
    return;
  }
  for (size_t f = 0; f < folders.size(); f++)
    if (!has_files[f]) say((line = "no tablebases found in " + shown(folders[f])).c_str());
  char text[64];
  snprintf(text, sizeof text, "Found %d tablebases (up to %d pieces)", found, largest);
  say(text);
}

#else

void init_fathom(const char*) {}
void report_tables(const char*, TablebaseReport) {}

#endif

// The shared copy is written like a sequence lock: the generation is odd while it changes.
template <class Write>
void publish(Write write) {
  TablebaseShare& s = share();
  __atomic_fetch_add(&s.generation, 1, __ATOMIC_ACQ_REL);
  write(s);
  s.probe_depth = tablebases.probe_depth;
  s.probe_limit = tablebases.probe_limit;
  s.rule50 = tablebases.rule50;
  tablebases.generation = __atomic_add_fetch(&s.generation, 1, __ATOMIC_ACQ_REL);
}

}  // namespace

void load_tablebases(const char* path, size_t length, TablebaseReport say) {
  if (length >= TABLEBASE_PATH_BYTES) length = TABLEBASE_PATH_BYTES - 1;
  publish([&](TablebaseShare& s) {
    memcpy(s.path, path, length);
    s.path[length] = 0;
  });
  init_fathom(share().path);
  report_tables(share().path, say);
}

void set_tablebase_options(int probe_depth_plies, int probe_limit, bool rule50) {
  tablebases.probe_depth = 2 * probe_depth_plies;
  tablebases.probe_limit = probe_limit;
  tablebases.rule50 = rule50;
  update_probe_limit();
  publish([](TablebaseShare&) {});
}

void follow_tablebases() {
  TablebaseShare& s = share();
  int generation = __atomic_load_n(&s.generation, __ATOMIC_ACQUIRE);
  if (generation == tablebases.generation) return;
  static char path[TABLEBASE_PATH_BYTES];
  int depth, limit, rule50;
  for (;; generation = __atomic_load_n(&s.generation, __ATOMIC_ACQUIRE)) {
    if (generation & 1) continue;  // being written
    memcpy(path, s.path, sizeof path);
    depth = s.probe_depth, limit = s.probe_limit, rule50 = s.rule50;
    if (__atomic_load_n(&s.generation, __ATOMIC_ACQUIRE) == generation) break;
  }
  path[sizeof path - 1] = 0;
  tablebases.probe_depth = depth;
  tablebases.probe_limit = limit;
  tablebases.rule50 = rule50;
  if (strcmp(path, loaded_path) != 0) init_fathom(path);
  update_probe_limit();
  tablebases.generation = generation;
}
