#include "parallel/hash.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "board/position.hpp"
#include "platform/memory.hpp"
#include "support/engine_setup.hpp"

namespace {

class Hash : public ::testing::Test {
 protected:
  void SetUp() override {
    init_engine_for_tests();
    clear_hash_tables(true);
  }
  // A key whose bucket is the first one, with `low` as its stored 32 bits.
  static u64 key(u32 low) { return u64(low); }
};

TEST_F(Hash, ReplacementPrefersOldAndShallowEntries) {
  // (largest depth, date) = (10, 5), (2, 5), (1, 6), (1, 6): priorities 50, 42, 49, 49.
  HashEntry* bucket = hash_bucket(0);
  const int depth[4] = {10, 2, 1, 1}, date[4] = {5, 5, 6, 6};
  for (int i = 0; i < 4; i++)
    bucket[i] = HashEntry{u32(100 + i), u16(date[i]), 0, 0, 0, 0, u8(depth[i]), 0};
  hash.date = 7;
  store_lower_key(key(999), Move(u16(0)), 5, 3);
  EXPECT_EQ(bucket[1].key, 999u);
  EXPECT_EQ(bucket[0].key, 100u);
  // Four empty entries: the first one is taken.
  memset(bucket, 0, 4 * sizeof(HashEntry));
  store_upper_key(key(5), 7, 2);
  EXPECT_EQ(bucket[0].key, 5u);
  EXPECT_EQ(bucket[0].move, 0);
  EXPECT_EQ(bucket[0].high_depth, 2);
}

TEST_F(Hash, StoreRulesOfTheBounds) {
  const u64 k = key(42);
  store_lower_key(k, Move(u16(0)), 50, 6);
  HashEntry* entry = probe_hash(k);
  ASSERT_NE(entry, nullptr);
  // The same depth with a smaller value leaves the bound but supplies the missing move.
  store_lower_key(k, Move(u16(1234)), 40, 6);
  EXPECT_EQ(entry->low, 50);
  EXPECT_EQ(entry->move, 1234);
  // A deeper upper bound below the lower bound pulls the lower bound down when it is shallower.
  store_upper_key(k, 30, 8);
  EXPECT_EQ(entry->high, 30);
  EXPECT_EQ(entry->low, 30);
  EXPECT_EQ(entry->move, 1234);  // store_upper never touches the move
  // A lower bound above an upper bound at least as deep changes only move and date.
  hash.date = 9;
  store_lower_key(k, Move(u16(777)), 60, 7);
  EXPECT_EQ(entry->low, 30);
  EXPECT_EQ(entry->high, 30);
  EXPECT_EQ(entry->move, 777);
  EXPECT_EQ(entry->date, 9);
}

TEST_F(Hash, PvStoresAddNodesAndKeepDeeperValues) {
  const u64 k = u64(77) | (u64(3) << 32);
  store_pv_key(k, Move(u16(100)), 25, 12, 10, 6, 4);
  store_pv_key(k, Move(u16(200)), -5, 8, 0, 0, 3);
  const PVHashEntry* p = probe_pv_hash(k);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->nodes, 7);
  EXPECT_EQ(p->depth, 12);
  EXPECT_EQ(p->value, 25);
  EXPECT_EQ(p->move, 100);
  store_pv_key(k, Move(u16(300)), 15, 14, 0, 0, 1);  // deeper: value and move replaced, exclusion kept
  EXPECT_EQ(p->move, 300);
  EXPECT_EQ(p->exclusion_depth, 6);
  EXPECT_EQ(p->exclusion_value, 10);
}

TEST_F(Hash, DateWrapsAfter32768) {
  store_lower_key(key(1), Move(u16(0)), 1, 1);
  hash.date = 32768;
  advance_date();
  EXPECT_EQ(hash.date, 2);
  EXPECT_EQ(probe_hash(key(1))->date, 1);
  clear_hash_tables(true);
  EXPECT_EQ(hash.date, 1);
  EXPECT_EQ(probe_hash(key(1)), nullptr);
}

// A clearing skips a table that holds only zeros; whatever writes into one must say so, or the
// next clearing would leave its entries behind.
TEST_F(Hash, ClearingAfterEveryKindOfWriteLeavesZeros) {
  struct Writer {
    const char* what;
    void (*write)();
  } writers[] = {
      {"lower bound", [] { store_lower_key(key(7), Move(u16(1234)), 5, 3); }},
      {"upper bound", [] { store_upper_key(key(7), 5, 3); }},
      {"pv entry", [] { store_pv_key(u64(7) << 32, Move(u16(1234)), 5, 3, 0, 0, 1); }},
      {"date wrap",
       [] {
         hash.date = 32768;
         advance_date();
       }},
      // A search refreshes the dates of the entries it finds.
      {"search",
       [] {
         hash_tables_written();
         hash.table[5].date = 3;
         hash.pv_table[5].date = 3;
       }},
  };
  auto zeros = [](const void* p, size_t bytes) {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < bytes; i++)
      if (b[i]) return false;
    return true;
  };
  for (const Writer& w : writers) {
    clear_hash_tables(true);
    clear_hash_tables(true);  // a second clearing with nothing written in between
    w.write();
    clear_hash_tables(true);
    EXPECT_TRUE(zeros(hash.table, size_t(hash.entries) * sizeof(HashEntry))) << w.what;
    EXPECT_TRUE(zeros(hash.pv_table, PV_HASH_BYTES)) << w.what;
  }
}

TEST_F(Hash, SettlingBoundsOfAZeroWindowNode) {
  struct Case {
    int low, low_depth, high, high_depth, beta, depth;
    bool settles;
    int value;
  };
  const Case cases[] = {
      {0, 0, -20, 12, 0, 12, true, -20},  // upper bound below beta, deep enough
      {0, 0, -20, 11, 0, 12, false, 0},   // too shallow
      {0, 0, 0, 12, 0, 12, false, 0},     // not below beta
      {30, 12, 90, 0, 30, 10, true, 30},  // lower bound at beta
      {29, 12, 90, 0, 30, 10, false, 0},  // below beta
      {50, 9, 0, 0, 30, 10, false, 0},    // too shallow
      {-40, 14, -40, 14, 0, 10, true, -40},
  };
  hash.date = 3;
  for (const Case& c : cases) {
    HashEntry* entry = hash_bucket(0);
    *entry = HashEntry{77, 1, 0, i16(c.low), i16(c.high), 0, u8(c.low_depth), u8(c.high_depth)};
    int value = 12345;
    EXPECT_EQ(hash_settles(key(77), c.beta, c.depth, &value), c.settles) << c.low << " " << c.high;
    if (c.settles) {
      EXPECT_EQ(value, c.value);
    }
    EXPECT_EQ(entry->date, 3);  // a found entry is refreshed either way
  }
  int value = 0;
  EXPECT_FALSE(hash_settles(key(78), 0, 2, &value));
}

// Another process storing into the entry while the walk looks at it: whatever mix of old and new
// fields the walk sees, a settled answer is a bound that settles. Here only the first state
// settles (at -50); the second has neither bound deep enough, and its stale lower bound -100
// must never come out.
TEST_F(Hash, SettlingReadsTheEntryOnceWhileAnotherProcessStores) {
  HashEntry* entry = hash_bucket(0);
  *entry = HashEntry{91, 1, 0, -100, -50, 0, 0, 20};
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; !done.load(std::memory_order_relaxed); i++) {
      const bool first = i & 1;
      __atomic_store_n(&entry->high_depth, u8(first ? 20 : 0), __ATOMIC_RELAXED);
      __atomic_store_n(&entry->high, i16(first ? -50 : 0), __ATOMIC_RELAXED);
    }
  });
  int wrong = 0, settled = 0;
  for (int i = 0; i < 2000000; i++) {
    int value;
    if (hash_settles(key(91), 0, 10, &value)) {
      settled++;
      if (value != -50) wrong++;
    }
  }
  done = true;
  writer.join();
  EXPECT_EQ(wrong, 0) << "of " << settled << " settled reads";
}

// A mate or tablebase score stored at one ply is kept counted from the node and read back at
// another ply counted from that reader's root: the same distance from the position. Every store
// and every reader sees the same value, in both tables; evaluations pass unchanged, and a bound
// beyond what the node can reach stops at its band's end, inside the 16-bit fields.
TEST_F(Hash, MateAndTablebaseScoresCountFromTheNode) {
  struct Case {
    int stored_at, score;  // a score of the node as the search at that ply has it
    int kept;              // the field
    int read_at, read;     // what a search that meets the node at that ply reads
  };
  const Case cases[] = {
      {3, MATE - 7, MATE - 4, 1, MATE - 5},  // mates in 4 plies from the node
      {1, MATE - 5, MATE - 4, 3, MATE - 7},
      {5, 9 - MATE, 4 - MATE, 2, 6 - MATE},  // mated in 4 plies
      {0, 3 - MATE, 3 - MATE, 0, 3 - MATE},  // the root's own scores are kept as they are
      {125, MATE - 126, MATE - 1, 0, MATE - 1},
      {6, TABLEBASE_WIN - 6, TABLEBASE_WIN, 2, TABLEBASE_WIN - 2},
      {1, 3 - TABLEBASE_WIN, 2 - TABLEBASE_WIN, 4, 6 - TABLEBASE_WIN},
      {10, 250, 250, 3, 250},
      {10, -9999, -9999, 90, -9999},
      {7, 0, 0, 1, 0},
      // The mate-distance sentinels and bounds beyond the node's own mate.
      {40, -MATE, -MATE, 40, 40 - MATE},
      {40, MATE, MATE, 0, MATE},
      {5, MATE - 2, MATE, 5, MATE - 5},
      {5, 2 - MATE, -MATE, 5, 5 - MATE},
      {127, 127 - MATE, -MATE, 0, -MATE},
      // The 16-bit limits, and a tablebase bound that never becomes a mate.
      {0, 32767, MATE, 0, MATE},
      {0, -32768, -MATE, 0, -MATE},
      {20, MATE_BAND - 10, MATE_BAND, 20, MATE_BAND - 20},
      {20, 10 - MATE_BAND, -MATE_BAND, 20, 20 - MATE_BAND},
  };
  const u64 k = u64(123) | (u64(5) << 32);
  for (int p = 0; p < MAX_PLY; p++) pos.ply[p].key = k;
  for (const Case& c : cases) {
    clear_hash_tables(true);
    pos.cur = pos.ply + c.stored_at;
    store_lower(Move(0x123), c.score, 12);
    store_upper(c.score, 12);
    store_pv(Move(0x123), c.score, 12, c.score, 8, 1);
    const HashEntry* entry = probe_hash(k);
    const PVHashEntry* p = probe_pv_hash(k);
    ASSERT_TRUE(entry && p);
    EXPECT_EQ(entry->low, c.kept) << c.score << " at " << c.stored_at;
    EXPECT_EQ(entry->high, c.kept) << c.score << " at " << c.stored_at;
    EXPECT_EQ(p->value, c.kept) << c.score << " at " << c.stored_at;
    EXPECT_EQ(p->exclusion_value, c.kept) << c.score << " at " << c.stored_at;
    pos.cur = pos.ply + c.read_at;
    EXPECT_EQ(hash_low(*entry), c.read) << c.score << " at " << c.stored_at;
    EXPECT_EQ(hash_high(*entry), c.read) << c.score << " at " << c.stored_at;
    EXPECT_EQ(pv_hash_value(*p), c.read) << c.score << " at " << c.stored_at;
    EXPECT_EQ(pv_hash_exclusion_value(*p), c.read) << c.score << " at " << c.stored_at;
    int value = 0;
    EXPECT_TRUE(hash_settles(k, c.read, 12, &value));  // the lower bound, at beta
    EXPECT_EQ(value, c.read) << c.score << " at " << c.stored_at;
    EXPECT_TRUE(hash_settles(k, c.read + 1, 12, &value));  // the upper bound, below beta
    EXPECT_EQ(value, c.read) << c.score << " at " << c.stored_at;
  }
  pos.cur = pos.ply;
}

// A private table takes at most half of the memory available, as a power of two of at least
// 1 MiB; sizes are in MiB here (65536 entries each).
// A value the fifty-move count decided is stored only under a key that holds the count, so it
// never reaches the same position at another count; below the counts keyed so, it is not
// stored. Finding such an entry makes the finder's value count as decided too.
TEST_F(Hash, ValuesTheFiftyMoveCountDecidedStayWithTheirCount) {
  const struct {
    int plies;
    bool decided, stored;
  } cases[] = {
      {10, false, true},
      {10, true, false},
      {COUNT_KEYED_PLIES, true, true},
      {99, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plies);
    clear_hash_tables(true);
    ASSERT_TRUE(set_position("8/8/8/4k3/8/8/3Q4/4K3 w - - 0 1"));
    cur().reversible_plies = u8(c.plies);
    if (c.decided) note_fifty_decided(pos.cur);
    store_lower(Move(D2, D8), 0, 20);
    store_pv(Move(D2, D8), 0, 20, 0, 0, 1);
    clear_fifty_decided();
    const HashEntry* h = probe_hash(table_key(cur()));
    const PVHashEntry* p = probe_pv_hash(table_key(cur()));
    ASSERT_EQ(h != nullptr, c.stored);
    ASSERT_EQ(p != nullptr, c.stored);
    EXPECT_EQ(fifty_decided(), c.decided && c.stored);  // the probes passed the mark on
    if (h) {
      EXPECT_EQ(h->flags, c.decided ? HASH_FIFTY_DECIDED : 0);
    }
    // The same position at any other count does not see it.
    for (int other : {0, c.plies - 1, c.plies + 1}) {
      if (other == c.plies || (other < COUNT_KEYED_PLIES && c.plies < COUNT_KEYED_PLIES)) continue;
      EXPECT_EQ(probe_hash(table_key(cur().key, other)), nullptr) << other;
      EXPECT_EQ(probe_pv_hash(table_key(cur().key, other)), nullptr) << other;
    }
  }
}

TEST(PrivateHash, HalfOfTheAvailableMemoryAtMost) {
  constexpr u64 MiB = 1 << 20;
  struct Case {
    i64 asked;
    u64 available;  // bytes
    i64 given;
  };
  const Case cases[] = {
      {65536, 24576 * MiB, 8192},  // 16 GiB would be more than half of 24
      {65536, 3072 * MiB, 1024},
      {2048, 4096 * MiB, 2048},                // exactly half
      {16, 3072 * MiB, 16},                    // less than asked is never more
      {64, 2 * MiB, 1},                        // never below the smallest table
      {1024, 0, 1},                            // no room at all: the smallest table
      {1024, platform::MEMORY_UNKNOWN, 1024},  // nothing known: as asked
  };
  for (const Case& c : cases)
    EXPECT_EQ(private_hash_entries(c.asked << 16, c.available), c.given << 16)
        << c.asked << " MiB asked, " << c.available / MiB << " MiB available";
}

}  // namespace
