#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "platform/runtime/Connection.h"
#include "platform/runtime/tests/TestRecords.h"

namespace {

// A numbered record with a payload of any size.
struct Chunk : FLQ::TupleBase<Chunk> {
  FLQ::int32 seq = 0;
  FLQ::rstring payload;
  FLQ_TUPLE(Chunk, "tuple<int32 seq,rstring payload>", seq, payload)
};

Chunk chunk(int seq, std::size_t size) {
  Chunk c;
  c.seq = seq;
  c.payload.assign(size, static_cast<char>('a' + seq % 26));
  return c;
}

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

// A slow consumer that notes, for every record, the bytes its connection holds queued.
class SlowChunks : public FLQ::StreamReceiver {
 public:
  void receive(const FLQ::Tuple& t) override {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    const Chunk& c = t.as<Chunk>();
    seqs.push_back(c.seq);
    queued.push_back(connection->bytesQueued());
    intact = intact && c.payload == chunk(c.seq, c.payload.size()).payload;
  }
  void receive(FLQ::Punctuation) override {}
  FLQ::QueueConnection* connection = nullptr;
  std::vector<int> seqs;
  std::vector<std::size_t> queued;
  bool intact = true;
};

// Records of 32 KiB against a budget of 256 KiB, one of 1 MiB among them: the slots would let 1,024
// wait, the bytes only about eight, and the large one waits for an empty ring, then passes alone.
TEST(QueueConnection, ByteBudgetBoundsWhatWaitsAndALargerRecordPassesAlone) {
  constexpr std::size_t kBudget = 256 << 10, kSmall = 32 << 10, kLarge = 1 << 20;
  constexpr int kRecords = 120, kLargeSeq = 60;
  SlowChunks sink;
  FLQ::InFlightCounter in_flight;
  FLQ::QueueConnection c(sink, in_flight, /*slots=*/1024, kBudget);
  sink.connection = &c;
  c.start();
  for (int i = 0; i < kRecords; ++i) {
    c.producerSide().receive(chunk(i, i == kLargeSeq ? kLarge : kSmall));
  }
  c.stop();
  ASSERT_EQ(sink.seqs.size(), static_cast<std::size_t>(kRecords));
  EXPECT_TRUE(sink.intact);
  std::size_t most = 0;
  for (int i = 0; i < kRecords; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sink.seqs[i], i);
    if (i == kLargeSeq) {
      EXPECT_GE(sink.queued[i], kLarge);
      EXPECT_LT(sink.queued[i], kLarge + kSmall) << "another record waited beside the large one";
    } else {
      EXPECT_LE(sink.queued[i], kBudget);
      most = std::max(most, sink.queued[i]);
    }
  }
  EXPECT_GT(most, kBudget / 2) << "the producer never ran ahead: back-pressure was not exercised";
  EXPECT_EQ(c.bytesQueued(), 0u);
}

// A ring that carried large records keeps none of their buffers once they are delivered.
TEST(QueueConnection, DrainedSlotsReleaseLargeBuffers) {
  constexpr std::size_t kSlots = 16;
  class Ignore : public FLQ::StreamReceiver {
   public:
    void receive(const FLQ::Tuple&) override {}
    void receive(FLQ::Punctuation) override {}
  } sink;
  FLQ::InFlightCounter in_flight;
  FLQ::QueueConnection c(sink, in_flight, kSlots, /*byte_budget=*/64 << 20);
  c.start();
  for (int i = 0; i < 64; ++i) c.producerSide().receive(chunk(i, 256 << 10));
  in_flight.waitIdle();
  EXPECT_LE(c.bytesHeld(), kSlots * FLQ::QueueConnection::kSlotKeepBytes);
  EXPECT_EQ(c.bytesQueued(), 0u);
  c.stop();
}

// Records of 900 bytes, each within what a single slot may keep, through every slot three times:
// once drained, the slots together keep no more than their share of the byte budget, not a buffer
// each.
TEST(QueueConnection, DrainedSlotsKeepAtMostTheirShareOfTheBudget) {
  constexpr std::size_t kSlots = 64, kBudget = 64 << 10, kRecord = 900;
  static_assert(kRecord < FLQ::QueueConnection::kSlotKeepBytes);
  class Ignore : public FLQ::StreamReceiver {
   public:
    void receive(const FLQ::Tuple&) override {}
    void receive(FLQ::Punctuation) override {}
  } sink;
  FLQ::InFlightCounter in_flight;
  FLQ::QueueConnection c(sink, in_flight, kSlots, kBudget);
  c.start();
  for (std::size_t i = 0; i < 3 * kSlots; ++i) {
    c.producerSide().receive(chunk(static_cast<int>(i), kRecord));
  }
  in_flight.waitIdle();
  EXPECT_EQ(c.bytesQueued(), 0u);
  EXPECT_LE(c.bytesHeld(), kBudget / FLQ::QueueConnection::kKeptShare +
                               kSlots * std::string().capacity());
  c.stop();
}
