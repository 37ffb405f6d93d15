#include <gtest/gtest.h>

#include "board/position.hpp"
#include "parallel/hash.hpp"
#include "search/search.hpp"
#include "support/engine_setup.hpp"

namespace {

// A hash hit in either quiescence routine refreshes the entry's date, whether or not its bound
// settles the node, so that entries in use outlive those of older searches.
TEST(QuiesceHash, HitSetsTheEntryDate) {
  init_engine_for_tests();
  struct Case {
    const char* fen;
    bool in_check;
    int stored_upper;  // the window is (500, 501)
  } cases[] = {
      {"4k3/pppp4/8/8/8/8/PPPP4/4K3 w - - 0 1", false, 400},    // settles: upper bound <= alpha
      {"4k3/pppp4/8/8/8/8/PPPP4/4K2r w - - 0 1", true, 400},    // the same, in check
      {"4k3/pppp4/8/8/8/8/PPPP4/4K2r w - - 0 1", true, 30000},  // found but not settling
  };
  for (const Case& c : cases) {
    clear_hash_tables(true);
    ASSERT_TRUE(set_position(c.fen)) << c.fen;
    hash.date = 3;
    store_upper_key(cur().key, c.stored_upper, 1);
    hash.date = 9;
    const int flags = FLAG_PROBE_HASH | FLAG_EVALUATE;
    const int v = c.in_check ? quiesce_in_check<White>(500, 501, 1, flags)
                             : quiesce<White>(500, 501, 1, flags);
    if (c.stored_upper <= 500) {
      EXPECT_EQ(v, c.stored_upper) << c.fen;
    }
    const HashEntry* entry = probe_hash(cur().key);
    ASSERT_NE(entry, nullptr) << c.fen;
    EXPECT_EQ(entry->date, 9) << c.fen;
  }
}

}  // namespace
