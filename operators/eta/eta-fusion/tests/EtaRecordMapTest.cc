// EtaRecordMap's index against a plain map: entries inserted, overwritten and erased in a mixed
// order must all be found at their positions, and the erased ones nowhere.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <utility>

#include "operators/eta/eta-fusion/EtaFusionState.h"

namespace etaFused::testing {
namespace {

TEST(EtaRecordMap, IndexFollowsInsertionsAndErasures) {
  EtaRecordMap records;
  std::map<std::pair<JourneyKey, FLQ::uint32>, FLQ::uint32> expected;  // key -> expires
  std::mt19937 random(7);
  // Dense journey numbers and three methods, as the key tables give them: long probe runs, and
  // erasures in the middle of them.
  for (int step = 0; step < 20000; ++step) {
    const EtaRecordKey key{static_cast<JourneyKey>(random() % 3000),
                           static_cast<FLQ::uint32>(random() % 3)};
    if (random() % 3 == 0) {
      const std::size_t i = records.find(key);
      ASSERT_EQ(i != records.size(), expected.count({key.journey, key.methodId}) == 1);
      if (i != records.size()) {
        records.eraseAt(i);
        expected.erase({key.journey, key.methodId});
      }
    } else {
      records[key].expires = static_cast<FLQ::uint32>(step);
      expected[{key.journey, key.methodId}] = static_cast<FLQ::uint32>(step);
    }
  }
  ASSERT_EQ(records.size(), expected.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const EtaRecordKey& key = records.key(i);
    ASSERT_EQ(records.find(key), i);
    EXPECT_EQ(records.value(i).expires, expected.at({key.journey, key.methodId}));
  }
  for (JourneyKey journey = 0; journey < 3000; ++journey) {
    for (FLQ::uint32 method = 0; method < 3; ++method) {
      const bool present = records.find({journey, method}) != records.size();
      ASSERT_EQ(present, expected.count({journey, method}) == 1) << journey << " " << method;
    }
  }
  EXPECT_THROW(records.at({3000, 0}), std::out_of_range);
}

}  // namespace
}  // namespace etaFused::testing
