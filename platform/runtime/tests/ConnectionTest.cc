#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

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

// Records of several producers, the ring full or the byte budget spent at nearly every record: a
// producer that waited must take the slot free when it wakes, not the one it saw before waiting,
// which another producer has filled meanwhile. Each record arrives once and intact, each producer's
// in order, and the application's in-flight count comes back to zero, which the stop waits for.
TEST(QueueConnection, ProducersThatWaitedForRoomLoseNoRecord) {
  struct Case {
    const char* name;
    std::size_t slots, byte_budget, record_bytes;
  };
  const Case cases[] = {
      {"bound by slots", 2, 64 << 20, 16},
      {"bound by bytes", 1024, 2 << 10, 1500},
  };
  constexpr int kProducers = 4, kPerProducer = 1000;
  class Tally : public FLQ::StreamReceiver {
   public:
    void receive(const FLQ::Tuple& t) override {
      const Chunk& c = t.as<Chunk>();
      intact = intact && c.payload == chunk(c.seq, c.payload.size()).payload;
      seqs.push_back(c.seq);
      std::this_thread::yield();  // slower than the producers together, so that they wait
    }
    void receive(FLQ::Punctuation) override {}
    std::vector<int> seqs;
    bool intact = true;
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Tally sink;
    FLQ::InFlightCounter in_flight;
    FLQ::QueueConnection c(sink, in_flight, k.slots, k.byte_budget);
    c.start();
    std::atomic<int> finished{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
      producers.emplace_back([&c, &k, &finished, p] {
        for (int i = 0; i < kPerProducer; ++i) {
          c.producerSide().receive(chunk(p * kPerProducer + i, k.record_bytes));
        }
        ++finished;
      });
    }
    // A lost record can leave the budget charged for ever, and a producer waiting for room that
    // never comes cannot be joined: the test ends the run instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (finished < kProducers && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (finished < kProducers) {
      ADD_FAILURE() << "a producer still waits for room after 60 s";
      std::fflush(stdout);
      std::_Exit(1);
    }
    for (std::thread& t : producers) t.join();
    c.stop();
    EXPECT_TRUE(in_flight.idle()) << "records counted in flight were never delivered";
    EXPECT_TRUE(sink.intact);
    ASSERT_EQ(sink.seqs.size(), static_cast<std::size_t>(kProducers * kPerProducer));
    std::vector<int> next(kProducers, 0);
    for (int seq : sink.seqs) {
      const int p = seq / kPerProducer;
      ASSERT_EQ(seq, p * kPerProducer + next[p]) << "producer " << p << " out of order";
      ++next[p];
    }
  }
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
  EXPECT_LE(c.bytesHeld(),
            kBudget / FLQ::QueueConnection::kKeptShare + kSlots * std::string().capacity());
  c.stop();
}

namespace {

// Counts, per producer, the records delivered: a record's value is its producer's number.
class PerProducer : public FLQ::StreamReceiver {
 public:
  explicit PerProducer(int producers) : delivered(producers) {}
  void receive(const FLQ::Tuple& t) override {
    std::atomic<FLQ::int64>& n = delivered[t.as<flqtest::Count>().value];
    n.store(n.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  }
  void receive(FLQ::Punctuation) override {}
  std::vector<std::atomic<FLQ::int64>> delivered;
};

// Producers (one to three per connection) that each send one to three records, wait for their
// delivery, pause a little and send again: records find the delivery thread looking for more,
// giving up, or asleep, and producers find the two-slot ring full, alone or behind another
// producer. A notify that one side misses leaves a producer waiting for its records for ever; the
// deadline (generous: a round takes microseconds) turns that into a failure.
TEST(QueueConnection, EveryRecordIsDeliveredWithoutAWakeUpMissed) {
  constexpr int kConnections = 6, kProducers = 3, kRecords = 3000;
  constexpr auto kDeadline = std::chrono::seconds(30);
  FLQ::InFlightCounter in_flight;
  std::vector<std::unique_ptr<PerProducer>> sinks;
  std::vector<std::unique_ptr<FLQ::QueueConnection>> connections;
  for (int c = 0; c < kConnections; ++c) {
    sinks.push_back(std::make_unique<PerProducer>(kProducers));
    connections.push_back(
        std::make_unique<FLQ::QueueConnection>(*sinks.back(), in_flight, /*slots=*/2));
    connections.back()->start();
  }
  std::mutex mutex;
  std::condition_variable all_done;
  int done = 0;
  std::vector<std::thread> producers;
  auto producersOf = [](int c) { return 1 + c % kProducers; };
  int total = 0;
  for (int c = 0; c < kConnections; ++c) total += producersOf(c);
  for (int c = 0; c < kConnections; ++c) {
    for (int p = 0; p < producersOf(c); ++p) {
      producers.emplace_back([&, c, p] {
        std::minstd_rand random(static_cast<unsigned>(c * kProducers + p + 1));
        flqtest::Count rec;
        rec.value = p;
        for (int sent = 0; sent < kRecords;) {
          for (int burst = 1 + static_cast<int>(random() % 3); burst > 0 && sent < kRecords;
               --burst, ++sent) {
            connections[c]->producerSide().receive(rec);
          }
          while (sinks[c]->delivered[p].load(std::memory_order_acquire) < sent) {
            std::this_thread::yield();
          }
          // Up to 300 us, so that the next records come while the delivery thread looks for more
          // (tens of microseconds), as it gives up or once it sleeps.
          const auto resume =
              std::chrono::steady_clock::now() + std::chrono::nanoseconds(random() % 300000);
          while (std::chrono::steady_clock::now() < resume) {
          }
        }
        std::lock_guard<std::mutex> lock(mutex);
        if (++done == total) all_done.notify_one();
      });
    }
  }
  {
    std::unique_lock<std::mutex> lock(mutex);
    if (!all_done.wait_for(lock, kDeadline, [&] { return done == total; })) {
      // A producer asleep in a push that nobody wakes cannot be joined.
      ADD_FAILURE() << "records still undelivered after 30 s: a wake-up was missed";
      std::fflush(stdout);
      std::_Exit(1);
    }
  }
  for (std::thread& t : producers) t.join();
  for (auto& c : connections) c->stop();
  for (int c = 0; c < kConnections; ++c) {
    for (int p = 0; p < kProducers; ++p) {
      SCOPED_TRACE(testing::Message() << "connection " << c << ", producer " << p);
      EXPECT_EQ(sinks[c]->delivered[p].load(), p < producersOf(c) ? kRecords : 0);
    }
  }
  EXPECT_TRUE(in_flight.idle());
}

}  // namespace
