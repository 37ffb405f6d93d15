#include "platform/input.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace {

// Feeds the line reader from a pipe that the test writes.
class LineReader : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(fds_), 0);
    platform::set_input_fd(fds_[0]);
  }
  void TearDown() override {
    close_writer();
    close(fds_[0]);
    platform::set_input_fd(0);
  }
  void feed(const std::string& text) {
    ASSERT_EQ(write(fds_[1], text.data(), text.size()), ssize_t(text.size()));
  }
  void close_writer() {
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[1] = -1;
  }
  std::string next(size_t capacity = 64) {
    std::string buffer(capacity, '#');
    if (!platform::read_line(buffer.data(), capacity)) return "<eof>";
    return buffer.c_str();
  }
  int fds_[2] = {-1, -1};
};

TEST_F(LineReader, SplitsLinesAndDropsLineEnds) {
  feed("uci\r\nisready\n\nquit");
  close_writer();
  EXPECT_EQ(next(), "uci");
  EXPECT_EQ(next(), "isready");
  EXPECT_EQ(next(), "");
  EXPECT_EQ(next(), "quit");  // a last line without a line feed still counts
  EXPECT_EQ(next(), "<eof>");
  EXPECT_EQ(next(), "<eof>");
}

TEST_F(LineReader, RestOfAnOverlongLineIsNeverTakenAsACommand) {
  // 10 bytes of room: 9 characters and the NUL.
  feed("position startpos moves e2e4 quit\nisready\n");
  EXPECT_EQ(next(10), "position ");
  EXPECT_EQ(next(10), "isready");
}

TEST_F(LineReader, OverlongLineArrivingInPiecesIsDiscardedUpToItsLineFeed) {
  feed(std::string(100, 'x'));
  EXPECT_EQ(next(10), std::string(9, 'x'));
  EXPECT_FALSE(platform::line_waiting());  // the tail has no line feed yet
  feed(std::string(50, 'y') + "\nstop\n");
  EXPECT_TRUE(platform::line_waiting());
  EXPECT_EQ(next(10), "stop");
}

TEST_F(LineReader, WaitingOnlyForAWholeLineOrEndOfInput) {
  EXPECT_FALSE(platform::line_waiting());
  feed("isre");
  EXPECT_FALSE(platform::line_waiting());
  feed("ady\nst");
  EXPECT_TRUE(platform::line_waiting());
  EXPECT_EQ(next(), "isready");
  EXPECT_FALSE(platform::line_waiting());  // "st" is not a command yet
  close_writer();
  EXPECT_TRUE(platform::line_waiting());  // end of input counts as waiting
  EXPECT_EQ(next(), "st");
  EXPECT_TRUE(platform::line_waiting());
  EXPECT_EQ(next(), "<eof>");
}

TEST_F(LineReader, LineExactlyFillingTheBufferIsKeptWhole) {
  feed("123456789\nnext\n");
  EXPECT_EQ(next(10), "123456789");
  EXPECT_EQ(next(10), "next");
}

}  // namespace
