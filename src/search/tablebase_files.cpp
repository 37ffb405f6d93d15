// Loading the tablebases: the check of the files a SyzygyPath names, Fathom's init on a private
// folder of links to those that passed, the report, and the children's following of the first
// process's settings through the shared block.
#include <cstdio>
#include <cstring>

#include "parallel/shared.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "search/tablebase.hpp"
#include "search/tablebase_checksum.hpp"
#include "search/tablebase_layout.hpp"

#if VELK_SYZYGY
#include <tbprobe.h>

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

// The separator of the folders of a path, and the largest tables Fathom looks for (those of six
// and seven pieces only with a 64-bit address space).
#ifdef _WIN32
constexpr char FOLDER_SEPARATOR = ';';
#else
constexpr char FOLDER_SEPARATOR = ':';
#endif
constexpr int FATHOM_MAX_PIECES = sizeof(size_t) < 8 ? 5 : 7;
constexpr u32 WDL_MAGIC = 0x5d23e871, DTZ_MAGIC = 0xa50c66d7;

// The folder of links to the checked files that Fathom is given (empty: none), and the number
// of the next one: each load makes a new folder, so that a child sees a new path.
std::string link_folder;
int link_folder_serial = 0;

// Fathom's init. Not safe while this process probes: only between searches.
void init_fathom(const char* path) {
  tb_init(names_no_tables(path) ? "" : path);
  // Fathom may write a complaint with stdio, which nothing else here uses for standard output:
  // out with it now, before our own lines.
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

// The largest file a table of `pieces` pieces can be: half a byte for each placement of its
// pieces, far above the largest real one. A larger file, which Fathom would map whole, is no
// table (an empty file of 2^40 bytes named like one is as cheap as any on most file systems).
u64 largest_table_file(int pieces) { return u64(1) << (6 * pieces - 1); }

enum class FileState {
  missing,
  usable,
  not_a_file,
  incomplete,
  too_large,
  unreadable,
  foreign,
  damaged,
  corrupt  // sound in its layout, but not the data its checksum was made of
};

// Reads as much of the start of table `name`'s file as its layout check asks for (a few KiB
// for most tables) and checks it.
FileState check_layout(const std::string& file, const std::string& name, bool dtz, u64 size) {
  constexpr u64 FIRST_READ = 4096;
  std::vector<unsigned char> start(size < FIRST_READ ? size : FIRST_READ);
  for (;;) {
    if (!platform::read_file_start(file.c_str(), start.data(), start.size()))
      return FileState::unreadable;
    u64 needed = 0;
    switch (check_table_layout(name.c_str(), dtz, start.data(), start.size(), size, &needed)) {
      case TableLayout::sound:
        return FileState::usable;
      case TableLayout::damaged:
        return FileState::damaged;
      case TableLayout::need_more:
        start.resize(needed);
        break;
    }
  }
}

// What a file is to Fathom. Only a regular file is ever opened; its size must be 16 more than
// a multiple of 64 (at least one block), its first word is the kind's magic number, and its
// layout must hold up.
FileState examine(const std::string& file, const std::string& name, u32 magic, int pieces,
                  u64& size) {
  switch (platform::file_entry(file.c_str(), &size)) {
    case platform::EntryKind::missing:
      return FileState::missing;
    case platform::EntryKind::other:
      return FileState::not_a_file;
    case platform::EntryKind::regular:
      break;
  }
  if (size % 64 != 16 || size < 80) return FileState::incomplete;
  if (size > largest_table_file(pieces)) return FileState::too_large;
  unsigned char head[4];
  if (!platform::read_file_start(file.c_str(), head, sizeof head)) return FileState::unreadable;
  const u32 word = head[0] | head[1] << 8 | head[2] << 16 | u32(head[3]) << 24;
  if (word != magic) return FileState::foreign;
  return check_layout(file, name, magic == DTZ_MAGIC, size);
}

bool take_piece(void* checksum, const unsigned char* piece, size_t size) {
  return static_cast<TableChecksum*>(checksum)->add(piece, size);
}

// Reads the whole file (`size` bytes) through `buffer`, which grows to a chunk of the checksum
// at most, and compares it with its checksum.
FileState verify_checksum(const std::string& file, u64 size, std::vector<unsigned char>& buffer) {
  const size_t need = size < TABLE_CHECKSUM_CHUNK ? size_t(size) : TABLE_CHECKSUM_CHUNK;
  if (buffer.size() < need) buffer.resize(need);
  TableChecksum checksum(size, proc.has_crc32 ? CrcStep::instruction : CrcStep::table);
  if (!platform::read_file_pieces(file.c_str(), size, buffer.data(), buffer.size(), take_piece,
                                  &checksum))
    return FileState::unreadable;
  return checksum.matches() ? FileState::usable : FileState::corrupt;
}

const char* complaint(FileState state) {
  switch (state) {
    case FileState::not_a_file:
      return " is not a regular file";
    case FileState::incomplete:
      return " is not a complete tablebase file";
    case FileState::too_large:
      return " is too large for a tablebase file";
    case FileState::unreadable:
      return " cannot be read";
    case FileState::damaged:
      return " is damaged";
    case FileState::corrupt:
      return " is damaged (checksum mismatch)";
    default:
      return " is not a tablebase file";
  }
}

// A path as a report line shows it: an output line holds 16 KiB at most.
std::string shown(std::string path) {
  if (path.size() > 8000) path.replace(8000, std::string::npos, "...");
  return path;
}

// The folders of a path (empty ones skipped: Fathom must never see them).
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

// A file Fathom is to read, from folder number `folder`, under the name it looks for.
struct ChosenFile {
  std::string file;
  std::string name;
  size_t folder;
};

// Links the chosen files into a new private folder and returns the path Fathom is given: that
// folder, then the folders of the files that could not be linked as they are, when nothing in
// them can hurt (`sound`).
std::string fathom_path(const std::vector<ChosenFile>& chosen,
                        const std::vector<std::string>& folders, const std::vector<bool>& sound) {
  std::vector<bool> needed(folders.size());
  char folder[4096];
  bool linked = false;
  if (platform::private_folder_name(link_folder_serial++, int(proc.own_pid), folder,
                                    sizeof folder) &&
      platform::create_private_folder(folder)) {
    link_folder = folder;
    char target[4096];
    for (const ChosenFile& c : chosen) {
      const std::string link = link_folder + platform::FILE_SEPARATOR + c.name;
      const bool ok = platform::absolute_path(c.file.c_str(), target, sizeof target) &&
                      platform::link_file(target, link.c_str());
      linked |= ok;
      if (!ok) needed[c.folder] = true;
    }
  } else {
    for (const ChosenFile& c : chosen) needed[c.folder] = true;
  }
  std::string path = linked ? link_folder : "";
  for (size_t f = 0; f < folders.size(); f++) {
    if (!needed[f] || !sound[f] || path.size() + folders[f].size() + 2 > TABLEBASE_PATH_BYTES)
      continue;
    if (!path.empty()) path += FOLDER_SEPARATOR;
    path += folders[f];
  }
  return path;
}

// Looks for every table in the folders (the first folder with a usable file gives it), reports
// what it finds: the folders without any table, the files that cannot be used, and the count of
// the usable ones of each kind; returns the path to hand Fathom.
std::string choose_tables(const char* path, TablebaseReport say) {
  if (names_no_tables(path)) return "";
  const std::vector<std::string> folders = folders_of(path);
  std::vector<bool> has_files(folders.size()), sound(folders.size(), true);
  std::vector<ChosenFile> chosen;
  int found[2] = {0, 0}, largest = 0, unverified = 0;
  u64 budget = tablebases.checksum_budget, unverified_bytes = 0;
  std::vector<unsigned char> buffer;
  std::string line;
  for (const std::string& name : table_names(FATHOM_MAX_PIECES)) {
    const int pieces = int(name.size()) - 1;
    bool wdl_usable = false;
    for (const auto& [suffix, magic] : {std::pair{".rtbw", WDL_MAGIC}, {".rtbz", DTZ_MAGIC}}) {
      const bool dtz = magic == DTZ_MAGIC;
      bool taken = false;
      for (size_t f = 0; f < folders.size(); f++) {
        const std::string file = folders[f] + platform::FILE_SEPARATOR + name + suffix;
        u64 size = 0;
        FileState state = examine(file, name, magic, pieces, size);
        if (state == FileState::missing) continue;
        has_files[f] = true;
        // Only the file that is to be used is read whole.
        if (state == FileState::usable && !taken && (!dtz || wdl_usable)) {
          if (size <= budget) {
            budget -= size;
            state = verify_checksum(file, size, buffer);
          } else {
            unverified++;
            unverified_bytes += size;
          }
        }
        if (state != FileState::usable) {
          sound[f] = false;
          if (!taken) say((line = shown(file) + complaint(state)).c_str());
          continue;
        }
        // Fathom wants the WDL file first: a DTZ file alone is of no use.
        if (taken || (dtz && !wdl_usable)) continue;
        taken = true;
        chosen.push_back({file, name + suffix, f});
        found[dtz]++;
        if (!dtz) wdl_usable = true;
        if (pieces > largest) largest = pieces;
      }
    }
  }
  if (!found[0]) {
    say((line = "no tablebases found in " + shown(path)).c_str());
    return "";
  }
  for (size_t f = 0; f < folders.size(); f++)
    if (!has_files[f]) say((line = "no tablebases found in " + shown(folders[f])).c_str());
  char text[160];
  if (unverified) {
    snprintf(text, sizeof text,
             "%d tablebase files (%llu MiB) not verified against their checksums (at most "
             "%llu MiB are read at load)",
             unverified, (unsigned long long)(unverified_bytes >> 20),
             (unsigned long long)(tablebases.checksum_budget >> 20));
    say(text);
  }
  snprintf(text, sizeof text, "Found %d WDL and %d DTZ tablebase files (up to %d pieces)", found[0],
           found[1], largest);
  say(text);
  return fathom_path(chosen, folders, sound);
}

#else

void init_fathom(const char*) {}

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
#if VELK_SYZYGY
  if (length >= TABLEBASE_PATH_BYTES) length = TABLEBASE_PATH_BYTES - 1;
  const std::string old_folder = link_folder;
  link_folder.clear();
  const std::string fathom = choose_tables(std::string(path, length).c_str(), say);
  publish([&](TablebaseShare& s) { snprintf(s.path, sizeof s.path, "%s", fathom.c_str()); });
  init_fathom(share().path);
  // Fathom has let go of the old links (a child still on them only misses its probes until it
  // follows: the files it has mapped stay mapped).
  if (!old_folder.empty()) platform::remove_private_folder(old_folder.c_str());
#else
  (void)path, (void)length, (void)say;
#endif
}

void release_tablebase_files() {
#if VELK_SYZYGY
  if (!link_folder.empty()) platform::remove_private_folder(link_folder.c_str());
  link_folder.clear();
#endif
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
