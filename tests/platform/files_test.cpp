// Reading a file whole in pieces: the pieces' sizes and contents, and the files it refuses.
#include "platform/files.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Collects what the reader hands over, so a test can check both the bytes and the number of calls.
struct Pieces {
  std::vector<std::string> seen;
  // No read here yields more than a few pieces, so the default refuses none.
  size_t refuse_after = 100;
};

// The piece is copied before the verdict, so a refused piece still counts in `seen`.
bool take(void* context, const unsigned char* piece, size_t size) {
  Pieces& p = *static_cast<Pieces*>(context);
  p.seen.emplace_back(reinterpret_cast<const char*>(piece), size);
  return p.seen.size() < p.refuse_after;
}

TEST(ReadFilePieces, WholePiecesThenTheRestAndNothingBeyond) {
  const fs::path file = fs::temp_directory_path() / ("velk-pieces-" + std::to_string(getpid()));
  std::string text;
  for (int i = 0; i < 100; i++) text += char('a' + i % 26);
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // first read.
  std::ofstream(file, std::ios::binary) << text;
  unsigned char buffer[32];

  Pieces all;
  ASSERT_TRUE(platform::read_file_pieces(file.c_str(), 90, buffer, sizeof buffer, take, &all));
  EXPECT_EQ(all.seen, (std::vector<std::string>{text.substr(0, 32), text.substr(32, 32),
                                                text.substr(64, 26)}));
  // A size that is an exact multiple of the buffer must not bring an empty last piece.
  Pieces one;
  ASSERT_TRUE(platform::read_file_pieces(file.c_str(), 32, buffer, sizeof buffer, take, &one));
  EXPECT_EQ(one.seen.size(), 1u);

  // A file shorter than asked, a piece refused, no regular file: false, and no more pieces.
  Pieces longer, refused, folder;
  // Of 101 bytes asked, 96 arrive as three full pieces; the 4 left cannot fill the last piece of
  // 5, which is never handed over.
  EXPECT_FALSE(platform::read_file_pieces(file.c_str(), 101, buffer, sizeof buffer, take, &longer));
  EXPECT_EQ(longer.seen.size(), 3u);
  refused.refuse_after = 1;
  EXPECT_FALSE(platform::read_file_pieces(file.c_str(), 90, buffer, sizeof buffer, take, &refused));
  EXPECT_EQ(refused.seen.size(), 1u);
  EXPECT_FALSE(platform::read_file_pieces(fs::temp_directory_path().c_str(), 10, buffer,
                                          sizeof buffer, take, &folder));
  EXPECT_TRUE(folder.seen.empty());
  fs::remove(file);
}

}  // namespace
