#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "platform/runtime/Connection.h"
#include "platform/runtime/tests/TestRecords.h"

namespace {

class Collect : public FLQ::StreamReceiver {
 public:
  void receive(const FLQ::Tuple& t) override {
    std::lock_guard<std::mutex> lock(mutex);
    seen += std::to_string(t.as<flqtest::Count>().value) + " ";
  }
  void receive(FLQ::Punctuation p) override {
    std::lock_guard<std::mutex> lock(mutex);
    seen += p == FLQ::Punctuation::WindowMarker ? "W " : "F ";
  }
  std::mutex mutex;
  std::string seen;
};

TEST(QueueConnection, DeliversRecordsAndMarkersInOrderThroughASmallRing) {
  Collect sink;
  FLQ::InFlightCounter in_flight;
  FLQ::QueueConnection c(sink, in_flight, /*capacity=*/3);
  c.start();
  std::string expected;
  flqtest::Count rec;
  for (int i = 0; i < 1000; ++i) {
    rec.value = i;
    c.producerSide().receive(rec);
    expected += std::to_string(i) + " ";
    if (i % 100 == 99) {
      c.producerSide().receive(FLQ::Punctuation::WindowMarker);
      expected += "W ";
    }
  }
  c.producerSide().receive(FLQ::Punctuation::FinalMarker);
  expected += "F ";
  c.stop();
  EXPECT_TRUE(in_flight.idle());
  EXPECT_EQ(sink.seen, expected);
}

}  // namespace
