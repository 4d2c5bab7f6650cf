// What CountedGroups offers beyond one kind's cases (those run over the spatial kinds in
// operators/shape/spatial-loaders/tests): the completion hook and a derived operator's state, the
// settings (names, starting collection, reset groups, ports), the cap on drop lines, and rows
// delivered on several threads.
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "operators/common/CountedGroups.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace lumo::common {
namespace {

using FLQ::testing::OperatorHarness;

struct Item : FLQ::TupleBase<Item> {
  FLQ::int64 batch = 0;
  FLQ::int32 size = 0;
  FLQ::int32 value = 0;
  FLQ::ustring tag;
  FLQ_TUPLE(Item, "tuple<int64 batch,int32 size,int32 value,ustring tag>", batch, size, value, tag)
};

struct Batch : FLQ::TupleBase<Batch> {
  FLQ::int32 size = 0;
  FLQ::list<FLQ::int32> values;
  FLQ_TUPLE(Batch, "tuple<int32 size,list<int32> values>", size, values)
};

// The output takes its tag from the completing row, as the history groupers do.
struct Done : FLQ::TupleBase<Done> {
  FLQ::int64 batch = 0;
  FLQ::ustring tag;
  FLQ::list<FLQ::int32> values;
  FLQ_TUPLE(Done, "tuple<int64 batch,ustring tag,list<int32> values>", batch, tag, values)
};

struct BatchTraits {
  using Row = Item;
  using Key = FLQ::int64;
  using Collection = FLQ::list<FLQ::int32>;
  using Accumulator = Batch;
  using Output = Done;
  static constexpr auto kCount = &Batch::size;
  static constexpr auto kElements = &Batch::values;
  static constexpr const char* kScratchVariable = "scratch";
  static constexpr const char* kGroupsVariable = "batches";
  static constexpr CountedGroupsSettings kSettings{.initial_collection = "startWith",
                                                   .group_port = "batchPort",
                                                   .reset_groups = "afterMarker",
                                                   .punctuation_port = "markerPort",
                                                   .initial_groups = "atStart"};
  static const Key& key(const Row& r) { return r.batch; }
  static FLQ::int32 count(const Row& r) { return r.size; }
  static void add(Collection& c, const Row& r) { c.push_back(r.value); }
  static void fill(Output& out, const Key& key, Collection&& c, const Row& last) {
    out.batch = key;
    out.tag = last.tag;
    out.values = std::move(c);
  }
};

// A derived grouper that counts completed groups in a state variable of its own, never reset.
class CountingGrouper : public CountedGroups<BatchTraits> {
 public:
  explicit CountingGrouper(FLQ::OperatorContext& context) : CountedGroups(context) {
    declareStateVariable("count", count_);
  }

 protected:
  void onComplete(const Item& row, const FLQ::int64& key, const Batch& group) override {
    ++count_;
    EXPECT_EQ(row.batch, key);
    EXPECT_EQ(static_cast<std::size_t>(group.size), group.values.size());
  }

 private:
  FLQ::uint64 count_ = 0;
};

std::map<std::string, std::string> settings(const char* at_start = "{}",
                                            const char* after_marker = "{}") {
  return {{"startWith", "[]"},
          {"batchPort", "1"},
          {"afterMarker", after_marker},
          {"markerPort", "0"},
          {"atStart", at_start}};
}

std::unique_ptr<OperatorHarness> counting(std::map<std::string, std::string> constants,
                                          bool threads = false) {
  return OperatorHarness::of<CountingGrouper>({.name = "batches",
                                               .constants = std::move(constants),
                                               .outputs = 2,
                                               .multiThreadedOnInputs = threads});
}

Item item(FLQ::int64 batch, FLQ::int32 size, FLQ::int32 value, const char* tag = "") {
  Item i;
  i.batch = batch;
  i.size = size;
  i.value = value;
  i.tag = tag;
  return i;
}

TEST(CountedGroups, HookCountsAcrossMarkersAndItsStateFollowsTheGroups) {
  auto h = counting(settings());
  h->push(item(1, 2, 10, "first"));
  h->push(item(1, 2, 11, "last"));
  h->push(FLQ::Punctuation::WindowMarker);
  h->push(item(2, 1, 20));
  h->push(item(3, 2, 30));
  const auto done = h->tuples<Done>(1);
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[0].tag, "last");
  EXPECT_EQ(done[0].values, (FLQ::list<FLQ::int32>{10, 11}));
  EXPECT_EQ(h->describe(0), "W");  // groups on batchPort 1, markers on markerPort 0

  // Checkpoint order: scratch, open groups, then the derived operator's own.
  std::string state;
  FLQ::ByteWriter w(state);
  h->op().checkpointStateVariables(w);
  FLQ::ByteReader r(state);
  Batch scratch;
  FLQ::map<FLQ::int64, Batch> groups;
  FLQ::uint64 count = 0;
  FLQ::ValueTypeOf<Batch>::instance().read(r, &scratch);
  FLQ::ValueTypeOf<decltype(groups)>::instance().read(r, &groups);
  FLQ::ValueTypeOf<FLQ::uint64>::instance().read(r, &count);
  EXPECT_EQ(count, 2u);
  ASSERT_EQ(groups.count(3), 1u);
  EXPECT_EQ(groups.at(3).size, 2);
  EXPECT_EQ(groups.at(3).values, (FLQ::list<FLQ::int32>{30}));
}

// The starting collection counts toward a group's count; groups of the initial and reset settings
// are open at start and after every punctuation.
TEST(CountedGroups, StartingCollectionAndGivenGroupsCount) {
  auto constants = settings("{5:{size=2,values=[50]}}", "{6:{size=3,values=[60,61]}}");
  constants["startWith"] = "[0]";
  auto h = counting(constants);
  h->push(item(5, 2, 51));  // completes the initial group
  h->push(item(7, 2, 70));  // [0, 70]: complete at its first row
  h->push(FLQ::Punctuation::WindowMarker);
  h->push(item(6, 9, 62));  // completes the reset group
  h->push(FLQ::Punctuation::WindowMarker);
  h->push(item(5, 2, 52));  // the initial group is gone: a new one [0, 52]
  const auto done = h->tuples<Done>(1);
  ASSERT_EQ(done.size(), 4u);
  EXPECT_EQ(done[0].values, (FLQ::list<FLQ::int32>{50, 51}));
  EXPECT_EQ(done[1].values, (FLQ::list<FLQ::int32>{0, 70}));
  EXPECT_EQ(done[2].values, (FLQ::list<FLQ::int32>{60, 61, 62}));
  EXPECT_EQ(done[3].values, (FLQ::list<FLQ::int32>{0, 52}));
}

TEST(CountedGroups, BadSettingsFailConstruction) {
  struct Case {
    const char* name;
    const char* setting;
    const char* text;  // nullptr: missing
    const char* why;
  };
  const Case cases[] = {
      {"group port beyond the outputs", "batchPort", "2", "'batchPort' names output port 2"},
      {"marker port beyond the outputs", "markerPort", "5", "'markerPort' names output port 5"},
      {"reset groups not a map", "afterMarker", "[1]", "'afterMarker'"},
      {"starting collection missing", "startWith", nullptr, "'startWith'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto constants = settings();
    if (c.text) {
      constants[c.setting] = c.text;
    } else {
      constants.erase(c.setting);
    }
    try {
      counting(constants);
      ADD_FAILURE() << "constructed";
    } catch (const FLQ::FLQRuntimeOperatorException& e) {
      EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("batches"), std::string::npos) << e.what();
    }
  }
}

TEST(CountedGroups, DropLinesAreCappedPerPunctuation) {
  auto h = counting(settings());
  for (int b = 0; b < 150; ++b) h->push(item(b, 2, b));
  h->push(FLQ::Punctuation::WindowMarker);
  int lines = 0;
  for (const FLQ::LogRecord& r : h->logRecords()) {
    if (r.text.find("dropped incomplete") != std::string::npos) ++lines;
  }
  EXPECT_EQ(lines, static_cast<int>(kMaxDroppedGroupLines));
  EXPECT_TRUE(h->logged("150 incomplete groups dropped at a punctuation (50 not listed)"));
  EXPECT_EQ(h->metric("nDroppedGroups"), 150);
  h->push(FLQ::Punctuation::WindowMarker);  // nothing open: no line
  EXPECT_EQ(h->metric("nDroppedGroups"), 150);
}

// Rows of many groups from four threads at once: every group leaves once, whole.
TEST(CountedGroups, RowsFromSeveralThreads) {
  constexpr int kGroups = 20000;
  constexpr int kSize = 8;
  auto h = counting(settings(), true);
  std::latch start(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&h, &start, t] {
      start.arrive_and_wait();
      for (int g = 0; g < kGroups; ++g) {
        for (int v = t; v < kSize; v += 4) h->push(item(g, kSize, v));
      }
    });
  }
  for (auto& t : threads) t.join();
  const auto done = h->tuples<Done>(1);
  ASSERT_EQ(done.size(), static_cast<std::size_t>(kGroups));
  for (const Done& d : done) {
    auto values = d.values;
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (FLQ::list<FLQ::int32>{0, 1, 2, 3, 4, 5, 6, 7}));
  }
  EXPECT_FALSE(h->logged("completed a second time"));
}

}  // namespace
}  // namespace lumo::common
