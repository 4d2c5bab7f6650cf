// Connections between processing elements.
//
// A stream that crosses processing elements goes through a Connection: the producer's output
// delivers into its producer side, and a thread of the connection delivers into the consumer's
// input port, so processing elements run in parallel. The in-process QueueConnection holds records
// in their binary form in a ring bounded twice: by slots and by bytes. A producer waits
// (back-pressure) while the ring is full or while the records waiting would exceed the byte budget;
// a record larger than the budget waits until the ring holds no record, then passes alone. Other
// transports (TCP between processes) are further Connection kinds.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/Operator.h"

namespace FLQ {

// Counts items accepted by connections and not yet fully delivered, over the whole application;
// zero once every connection is drained and no delivery is running. The count has a cache line of
// its own: every producer of every connection adds to it.
class InFlightCounter {
 public:
  void add() { count_.fetch_add(1, std::memory_order_acq_rel); }
  // `n` items fully delivered.
  void done(int64 n = 1) {
    if (count_.fetch_sub(n, std::memory_order_acq_rel) == n) {
      std::lock_guard<std::mutex> lock(mutex_);
      idle_.notify_all();
    }
  }
  bool idle() const { return count_.load(std::memory_order_acquire) == 0; }
  // Items accepted and not yet reported delivered: a delivery thread reports in batches, so the
  // count may run high by a batch for a while, never low.
  int64 count() const { return count_.load(std::memory_order_acquire); }
  // Sleeps until idle.
  void waitIdle() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return idle(); });
  }

 private:
  alignas(64) std::atomic<int64> count_{0};
  alignas(64) std::mutex mutex_;
  std::condition_variable idle_;
};

class Connection {
 public:
  virtual ~Connection() = default;
  // Where the producer's output port delivers.
  virtual StreamReceiver& producerSide() = 0;
  virtual void start() = 0;
  // Ends the delivery thread once everything accepted so far is delivered.
  virtual void stop() = 0;
};

class QueueConnection final : public Connection {
 public:
  static constexpr std::size_t kDefaultSlots = 4096;
  // 4 MiB: 64 blocks of 64 KiB from a TCP source; a ring of records of a few hundred bytes is bound
  // by its slots first. The bound is what keeps a fast source from filling memory ahead of a slow
  // consumer.
  static constexpr std::size_t kDefaultByteBudget = std::size_t{4} << 20;
  // A drained slot keeps a buffer up to this capacity for the next record and frees a larger one,
  // so that a ring that once carried large blocks does not hold them.
  static constexpr std::size_t kSlotKeepBytes = 1024;
  // Drained slots keep at most byte_budget / kKeptShare bytes of buffer in all: every slot of the
  // ring is used in turn, so slots that each kept up to kSlotKeepBytes would hold slots x 1 KiB per
  // connection however few records wait.
  static constexpr std::size_t kKeptShare = 16;

  // Delivers into `consumer`; at most `slots` items wait in the ring, and records waiting hold at
  // most `byte_budget` bytes of buffer (a single record larger than that passes alone).
  QueueConnection(StreamReceiver& consumer, InFlightCounter& in_flight,
                  std::size_t slots = kDefaultSlots, std::size_t byte_budget = kDefaultByteBudget);
  ~QueueConnection() override;

  StreamReceiver& producerSide() override { return producer_; }
  void start() override;
  void stop() override;

  // Buffer bytes of the records accepted and not yet delivered, the batch in delivery included: at
  // most the byte budget, or one record's alone when that is larger. Safe from any thread.
  std::size_t bytesQueued() const;
  // Buffer bytes the ring holds in all: queued records and the buffers drained slots keep (at most
  // kSlotKeepBytes each, byte_budget / kKeptShare together). Safe from any thread.
  std::size_t bytesHeld() const;

 private:
  enum class Kind : uint8 { Record, WindowMarker, FinalMarker };
  struct Item {
    Kind kind = Kind::Record;
    const TupleDescriptor* type = nullptr;
    std::string bytes;
    // bytes.capacity() when accepted: what the record counts against the byte budget.
    std::size_t charged = 0;
    // Heap bytes of the buffer the slot kept when last drained; delivery thread only.
    std::size_t kept = 0;
  };
  class Producer final : public StreamReceiver {
   public:
    explicit Producer(QueueConnection& c) : c_(c) {}
    void receive(const Tuple& tuple) override { c_.push(&tuple, Kind::Record); }
    void receive(Punctuation p) override {
      c_.push(nullptr, p == Punctuation::WindowMarker ? Kind::WindowMarker : Kind::FinalMarker);
    }

   private:
    QueueConnection& c_;
  };

  void push(const Tuple* tuple, Kind kind);
  void run();
  void deliver(Item& item);
  // Hands the slots before `head` back to producers, `out` being the bytes delivered so far and
  // `freed` the buffer bytes released since the last call. Delivery thread only.
  void publish(std::size_t head, std::size_t out, std::size_t& freed);

  StreamReceiver& consumer_;
  InFlightCounter& in_flight_;
  Producer producer_{*this};
  const std::size_t byte_budget_;
  std::vector<Item> ring_;
  // Producers take turns under mutex_; the delivery thread takes it only to sleep or to wake a
  // waiting producer. A slot in [head_, tail_) belongs to the delivery thread, any other to the
  // producer holding mutex_. Producer and delivery counters sit on cache lines of their own.
  alignas(64) std::atomic<std::size_t> tail_{
      0};                     // next free slot (monotonic); written under mutex_
  std::size_t bytes_in_ = 0;  // bytes charged to records accepted; under mutex_
  // head_ and bytes_out_ as producers last read them (under mutex_): read again only when these
  // say the ring is full, so that producers do not pull the delivery side's line for every record.
  std::size_t head_seen_ = 0;
  std::size_t out_seen_ = 0;
  int64 held_bytes_ = 0;  // buffer bytes in the ring as producers changed them; under mutex_
  bool consumer_waiting_ = false;                 // guarded by mutex_
  bool stopping_ = false;                         // guarded by mutex_
  alignas(64) std::atomic<std::size_t> head_{0};  // next item to deliver (monotonic)
  std::atomic<std::size_t> bytes_out_{0};         // bytes charged to records delivered
  std::atomic<std::size_t> bytes_freed_{0};       // buffer bytes delivered slots let go
  // Set by a producer before it sleeps on a full ring or budget; the delivery thread wakes it.
  std::atomic<bool> producer_waiting_{false};
  alignas(64) mutable std::mutex mutex_;
  std::condition_variable not_empty_;
  std::condition_variable not_full_;
  std::thread thread_;
  // The consumer side's record of the last type seen, reused for every record of that type.
  std::unique_ptr<Tuple> scratch_;
};

}  // namespace FLQ
