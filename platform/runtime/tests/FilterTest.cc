#include <gtest/gtest.h>

#include "platform/runtime/Filter.h"
#include "platform/runtime/testing/OperatorHarness.h"
#include "platform/runtime/tests/TestRecords.h"

namespace {

using FLQ::Punctuation;
using FLQ::testing::OperatorHarness;
using flqtest::Count;

// Passes records with a value of at least 0 and counts every record it is handed.
class NonNegative : public FLQ::Filter<Count> {
 public:
  using Filter::Filter;
  int seen = 0;

 protected:
  void update(const Count&) override { ++seen; }
  bool filter(const Count& in) override { return in.value >= 0; }
};

Count count(FLQ::int64 v) {
  Count c;
  c.value = v;
  return c;
}

TEST(Filter, UpdatesEveryRecordPassesWhatTheFilterKeepsAndForwardsWindowMarkers) {
  auto h = OperatorHarness::of<NonNegative>();
  h->push(count(1));
  h->push(count(-1));
  h->push(Punctuation::WindowMarker);
  h->push(count(2));
  h->push(Punctuation::FinalMarker);
  EXPECT_EQ(h->describe(), "{value=1} W {value=2} F");
  EXPECT_EQ(static_cast<NonNegative&>(h->op()).seen, 3);
}

// Notes the address of every record it receives.
class Addresses : public FLQ::StreamReceiver {
 public:
  void receive(const FLQ::Tuple& t) override { seen.push_back(&t); }
  void receive(Punctuation) override {}
  std::vector<const FLQ::Tuple*> seen;
};

// On a fused stream the next operator is handed the very record the filter received.
TEST(Filter, AFusedSubmitHandsOnTheRecordItselfNotACopy) {
  FLQ::ShutdownSignal shutdown;
  FLQ::ProcessingElement pe("pe", ".", shutdown);
  FLQ::OperatorContext first_context("first", "NonNegative", {}, 1, 1, pe);
  FLQ::OperatorContext second_context("second", "NonNegative", {}, 1, 1, pe);
  NonNegative first(first_context), second(second_context);
  Addresses sink;
  first.connectOutput(0, second.inputReceiver(0));
  second.connectOutput(0, sink);
  const Count rec = count(7);
  first.deliver(rec, 0);
  ASSERT_EQ(sink.seen.size(), 1u);
  EXPECT_EQ(sink.seen[0], &rec);
}

}  // namespace
