#include "platform/runtime/Connection.h"

namespace FLQ {

QueueConnection::QueueConnection(StreamReceiver& consumer, InFlightCounter& in_flight,
                                 std::size_t capacity)
    : consumer_(consumer), in_flight_(in_flight), ring_(capacity) {}

QueueConnection::~QueueConnection() { stop(); }

void QueueConnection::start() { thread_ = std::thread([this] { run(); }); }

void QueueConnection::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  not_empty_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// The record is serialised into the slot under the lock; the consumer never touches slots between
// head_ and tail_ that it has not yet claimed, and the producer never those it has claimed.
void QueueConnection::push(const Tuple* tuple, Kind kind) {
  in_flight_.add();
  std::unique_lock<std::mutex> lock(mutex_);
  while (tail_ - head_ == ring_.size()) {
    producer_waiting_ = true;
    not_full_.wait(lock);
  }
  Item& item = ring_[tail_ % ring_.size()];
  item.kind = kind;
  item.bytes.clear();
  if (tuple) {
    item.type = &tuple->getDescriptor();
    ByteWriter w(item.bytes);
    tuple->serialize(w);
  }
  ++tail_;
  if (consumer_waiting_) {
    consumer_waiting_ = false;
    lock.unlock();
    not_empty_.notify_one();
  }
}

void QueueConnection::run() {
  while (true) {
    std::size_t begin, end;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // A busy stream refills the ring within microseconds: yield a little before sleeping, so the
      // producer need not wake this thread for every record.
      for (int spin = 0; spin < 64 && head_ == tail_ && !stopping_; ++spin) {
        lock.unlock();
        std::this_thread::yield();
        lock.lock();
      }
      while (head_ == tail_ && !stopping_) {
        consumer_waiting_ = true;
        not_empty_.wait(lock);
      }
      if (head_ == tail_) return;
      begin = head_;
      end = tail_;
    }
    for (std::size_t i = begin; i < end; ++i) deliver(ring_[i % ring_.size()]);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      head_ = end;
      if (producer_waiting_) {
        producer_waiting_ = false;
        not_full_.notify_all();
      }
    }
  }
}

void QueueConnection::deliver(Item& item) {
  switch (item.kind) {
    case Kind::Record: {
      if (!scratch_ || &scratch_->getDescriptor() != item.type) scratch_ = item.type->create();
      ByteReader r(item.bytes);
      scratch_->deserialize(r);
      consumer_.receive(*scratch_);
      break;
    }
    case Kind::WindowMarker:
      consumer_.receive(Punctuation::WindowMarker);
      break;
    case Kind::FinalMarker:
      consumer_.receive(Punctuation::FinalMarker);
      break;
  }
  in_flight_.done();
}

}  // namespace FLQ
