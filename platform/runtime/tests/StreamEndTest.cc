// A port fed by several streams is final only when every stream has ended, whatever the order in
// which they end and whether they are fused or cross processing elements.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <numeric>
#include <thread>

#include "platform/runtime/Application.h"
#include "platform/runtime/tests/TestRecords.h"

namespace {

using namespace FLQ;

// Emits `count` points, waits `endAfterMs`, then ends (the runtime sends its final marker).
class TimedSource : public Operator {
 public:
  explicit TimedSource(OperatorContext& c)
      : Operator(c), count_(getRTC<uint32>("count")), end_after_ms_(getRTC<uint32>("endAfterMs")) {
    createThreads(1);
  }
  void process(uint32) override {
    flqtest::Point p;
    for (uint32 i = 0; i < count_; ++i) submit(p, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(end_after_ms_));
  }
  using Operator::process;

 private:
  uint32 count_;
  uint32 end_after_ms_;
};

// What the consumer saw: records, and the records seen when its port became final.
struct Seen {
  std::mutex mutex;
  int records = 0;
  int finals = 0;
  int records_at_final = -1;
  void reset() {
    std::lock_guard lock(mutex);
    records = 0;
    finals = 0;
    records_at_final = -1;
  }
};
Seen seen;

class Counter : public Operator {
 public:
  using Operator::Operator;
  void process(const Tuple&, uint32) override {
    std::lock_guard lock(seen.mutex);
    ++seen.records;
  }
  void process(const Punctuation& p, uint32) override {
    if (p != Punctuation::FinalMarker) return;
    std::lock_guard lock(seen.mutex);
    if (seen.finals++ == 0) seen.records_at_final = seen.records;
  }
};

// Forwards records; its final markers follow the runtime's rule over both of its inputs.
class Relay : public Operator {
 public:
  using Operator::Operator;
  void process(const Tuple& t, uint32) override { submit(t, 0); }
  using Operator::process;
};

const bool registered = [] {
  OperatorRegistry::instance().add("test::Relay",
                                   [](OperatorContext& c) { return std::make_unique<Relay>(c); });
  OperatorRegistry::instance().add(
      "test::TimedSource", [](OperatorContext& c) { return std::make_unique<TimedSource>(c); });
  OperatorRegistry::instance().add("test::Counter",
                                   [](OperatorContext& c) { return std::make_unique<Counter>(c); });
  return true;
}();

struct Wiring {
  const char* name;
  bool fused;  // sources in the consumer's processing element, or each in its own
};

// Sources end in the order given by `rank` (rank 0 first); each sends a different number of
// records so that a port closed early shows as a short count.
AppDescription description(const std::vector<int>& rank, bool fused) {
  AppDescription d;
  d.processing_elements.push_back({.name = "consumer", .libraries = {}, .operators = {}, .line = 1});
  OperatorDescription counter;
  counter.name = "counter";
  counter.kind = "test::Counter";
  d.processing_elements[0].operators.push_back(counter);
  for (std::size_t i = 0; i < rank.size(); ++i) {
    OperatorDescription source;
    source.name = "source" + std::to_string(i);
    source.kind = "test::TimedSource";
    source.constants = {{"count", std::to_string(1 + 1000 * i)},
                        {"endAfterMs", std::to_string(100 * rank[i])}};
    if (fused) {
      d.processing_elements[0].operators.push_back(source);
    } else {
      d.processing_elements.push_back({.name = "pe" + std::to_string(i),
                                       .libraries = {},
                                       .operators = {source},
                                       .line = 1});
    }
    d.streams.push_back({.from = {source.name, 0}, .to = {"counter", 0}, .line = 1});
  }
  return d;
}

TEST(StreamEnd, PortIsFinalOnlyWhenEveryStreamIntoItHasEnded) {
  for (const Wiring& wiring : {Wiring{"fused", true}, Wiring{"between elements", false}}) {
    for (int streams : {2, 3}) {
      std::vector<int> rank(streams);
      std::iota(rank.begin(), rank.end(), 0);
      do {
        std::string order;
        for (int r : rank) order += std::to_string(r);
        SCOPED_TRACE(std::string(wiring.name) + ", end order by stream " + order);
        seen.reset();
        Application app(description(rank, wiring.fused));
        ASSERT_TRUE(app.run());
        int expected = 0;
        for (int i = 0; i < streams; ++i) expected += 1 + 1000 * i;
        std::lock_guard lock(seen.mutex);
        EXPECT_EQ(seen.records, expected);
        EXPECT_EQ(seen.records_at_final, expected);
        EXPECT_EQ(seen.finals, 1);
      } while (std::next_permutation(rank.begin(), rank.end()));
    }
  }
}

// An input port that no stream feeds does not hold back the operator's final markers.
TEST(StreamEnd, UnwiredInputPortIsFinalFromTheStart) {
  AppDescription d = description({0}, true);
  OperatorDescription relay;
  relay.name = "relay";
  relay.kind = "test::Relay";
  relay.inputs = 2;
  d.processing_elements[0].operators.push_back(relay);
  d.streams = {{.from = {"source0", 0}, .to = {"relay", 0}, .line = 1},
               {.from = {"relay", 0}, .to = {"counter", 0}, .line = 1}};
  seen.reset();
  Application app(d);
  ASSERT_TRUE(app.run());
  std::lock_guard lock(seen.mutex);
  EXPECT_EQ(seen.finals, 1);
  EXPECT_EQ(seen.records_at_final, 1);
}

}  // namespace
