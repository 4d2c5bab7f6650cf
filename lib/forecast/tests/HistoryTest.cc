/*
 * Tests History's ring and random replacement, its interpolation and length checks, and how
 * AllHistories applies its settings and keeps one history per category. Each test trajectory
 * carries a tag as its second time, and tags() reads the tag of each slot in order.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <vector>

#include "lib/forecast/AllHistories.h"
#include "lib/forecast/History.h"

namespace {

// Two times: 0 and the tag.
std::vector<int> trajectory(int tag) { return {0, tag}; }

std::vector<int> tags(const History& history) {
  std::vector<int> result;
  for (unsigned i = 0; i < history.size(); ++i) result.push_back(history[i][1]);
  return result;
}

TEST(HistoryTest, RingReplacesTheOldestInTurn) {
  History history(3, History::ring);
  for (int tag = 1; tag <= 3; ++tag) history.push_back(trajectory(tag));
  EXPECT_EQ(tags(history), (std::vector<int>{1, 2, 3}));
  history.push_back(trajectory(4));
  // Once full, the ring replaces slots 0, 1, 2, 0 in turn: 4 goes to slot 0, 5 to slot 1, then 6
  // to slot 2, and 7 back to slot 0.
  EXPECT_EQ(tags(history), (std::vector<int>{4, 2, 3}));
  history.push_back(trajectory(5));
  EXPECT_EQ(tags(history), (std::vector<int>{4, 5, 3}));
  history.push_back(trajectory(6));
  history.push_back(trajectory(7));
  EXPECT_EQ(tags(history), (std::vector<int>{7, 5, 6}));
  EXPECT_EQ(history.size(), 3u);
}

TEST(HistoryTest, RingOfOne) {
  History history(1, History::ring);
  history.push_back(trajectory(1));
  history.push_back(trajectory(2));
  EXPECT_EQ(tags(history), (std::vector<int>{2}));
}

TEST(HistoryTest, RandomKeepsTheSizeAndReachesEverySlot) {
  History history(3, History::random);
  for (int tag = 1; tag <= 3; ++tag) history.push_back(trajectory(tag));
  EXPECT_EQ(tags(history), (std::vector<int>{1, 2, 3}));
  std::set<unsigned> replaced;
  for (int tag = 100; tag < 200; ++tag) {
    const std::vector<int> before = tags(history);
    history.push_back(trajectory(tag));
    ASSERT_EQ(history.size(), 3u);
    unsigned changed = 0;
    for (unsigned slot = 0; slot < 3; ++slot) {
      if (history[slot][1] != before[slot]) {
        EXPECT_EQ(history[slot][1], tag);
        replaced.insert(slot);
        ++changed;
      }
    }
    // Each push into a full history replaces exactly one slot with the new trajectory.
    EXPECT_EQ(changed, 1u);
  }
  EXPECT_EQ(replaced.size(), 3u);
}

TEST(HistoryTest, RandomSlotsComeFromTheHistoryOwnGenerator) {
  // Two histories fed alike replace alike, whatever else draws random numbers in between.
  History a(4, History::random);
  // Built the same way as a, so equal tags need both histories to draw the same slots.
  History b(4, History::random);
  for (int tag = 0; tag < 50; ++tag) {
    a.push_back(trajectory(tag));
    std::rand();
    b.push_back(trajectory(tag));
  }
  EXPECT_EQ(tags(a), tags(b));
}

TEST(HistoryTest, Interpolate) {
  History history(2, History::random);
  history.push_back({0, 60, 100});
  EXPECT_EQ(history.interpolate(0, 0, 0.7), 0.0);
  EXPECT_EQ(history.interpolate(0, 1, 0.0), 0.0);
  // The values read as t[i-1] + linear * (t[i] - t[i-1]). Index 2 at 0.25 gives 60 + 0.25 * 40 =
  // 70, and index 0 gives the first time whatever linear is.
  EXPECT_EQ(history.interpolate(0, 2, 0.25), 70.0);
  EXPECT_EQ(history.interpolate(0, 2, 1.0), 100.0);
  EXPECT_EQ(history.length(), 3u);
  EXPECT_TRUE(history.is_compatible(3));
  EXPECT_FALSE(history.is_compatible(4));
}

TEST(AllHistoriesTest, Settings) {
  AllHistories histories;
  // A size of 0 is refused, and strategy names are case sensitive.
  EXPECT_THROW(histories.initialize(0, "random"), std::invalid_argument);
  try {
    histories.initialize(3, "RANDOM");
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Replacement strategy RANDOM hasn't been implemented yet.");
  }
  histories.initialize(2, "ring");
  for (int tag = 1; tag <= 3; ++tag) histories.push_back(1, trajectory(tag));
  EXPECT_EQ(histories[1]->max_size(), 2u);
  // With a ring of 2, the third trajectory replaces slot 0.
  EXPECT_EQ(tags(*histories[1]), (std::vector<int>{3, 2}));
}

TEST(AllHistoriesTest, CategoriesAndLength) {
  AllHistories histories;
  histories.initialize(5, "random");
  EXPECT_EQ(histories[1], nullptr);
  EXPECT_EQ(histories.length(), 0u);
  EXPECT_FALSE(histories.is_initialized());
  EXPECT_TRUE(histories.is_compatible(7));

  histories.push_back(2, {0, 1, 2, 3});
  histories.push_back(1, {0, 1, 2});
  EXPECT_TRUE(histories.is_initialized());
  EXPECT_EQ(histories.length(), 3u);  // the lowest category first
  // False although length() is 3, because category 2 holds trajectories of length 4.
  EXPECT_FALSE(histories.is_compatible(3));
  EXPECT_EQ(histories[2]->size(), 1u);
  EXPECT_EQ(histories[3], nullptr);

  histories.remove_all_histories();
  EXPECT_EQ(histories[1], nullptr);
  EXPECT_FALSE(histories.is_initialized());
  histories.push_back(1, {0, 1});
  // Removing the histories keeps the configured size of 5 for new ones.
  EXPECT_EQ(histories[1]->max_size(), 5u);
}

}  // namespace
