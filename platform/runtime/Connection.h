// Connections between processing elements.
//
// A stream that crosses processing elements goes through a Connection: the producer's output delivers
// into its producer side, and a thread of the connection delivers into the consumer's input port, so
// processing elements run in parallel. The in-process QueueConnection holds records in their binary
// form in a bounded ring; a full ring blocks the producer (back-pressure). Other transports (TCP
// between processes) are further Connection kinds.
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

// Counts items accepted by connections and not yet fully delivered, over the whole application; zero
// once every connection is drained and no delivery is running.
class InFlightCounter {
 public:
  void add() { count_.fetch_add(1, std::memory_order_acq_rel); }
  void done() {
    if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      std::lock_guard<std::mutex> lock(mutex_);
      idle_.notify_all();
    }
  }
  bool idle() const { return count_.load(std::memory_order_acquire) == 0; }
  // Sleeps until idle.
  void waitIdle() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return idle(); });
  }

 private:
  std::atomic<int64> count_{0};
  std::mutex mutex_;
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
  // Delivers into `consumer`; `capacity` items at most wait in the ring.
  QueueConnection(StreamReceiver& consumer, InFlightCounter& in_flight, std::size_t capacity = 4096);
  ~QueueConnection() override;

  StreamReceiver& producerSide() override { return producer_; }
  void start() override;
  void stop() override;

 private:
  enum class Kind : uint8 { Record, WindowMarker, FinalMarker };
  struct Item {
    Kind kind = Kind::Record;
    const TupleDescriptor* type = nullptr;
    std::string bytes;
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

  StreamReceiver& consumer_;
  InFlightCounter& in_flight_;
  Producer producer_{*this};
  std::vector<Item> ring_;
  std::size_t head_ = 0;  // next item to deliver (monotonic)
  std::size_t tail_ = 0;  // next free slot (monotonic)
  bool stopping_ = false;
  bool consumer_waiting_ = false;
  bool producer_waiting_ = false;
  std::mutex mutex_;
  std::condition_variable not_empty_;
  std::condition_variable not_full_;
  std::thread thread_;
  // The consumer side's record of the last type seen, reused for every record of that type.
  std::unique_ptr<Tuple> scratch_;
};

}  // namespace FLQ
