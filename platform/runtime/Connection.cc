#include "platform/runtime/Connection.h"

#include <algorithm>
#include <utility>

namespace FLQ {

namespace {

// A producer thread's serialisation buffer. A record is written here outside the ring's lock and
// then swapped into its slot; the slot's drained buffer comes back and serves the next record, so
// neither side copies the bytes again or allocates for records of steady size.
thread_local std::string t_bytes;

// Yields of the delivery thread on an empty ring before it sleeps: a busy stream refills the ring
// within microseconds, and a sleeping thread costs the producer a system call to wake it. A stream
// that comes in bursts would only burn the yields, so each spin that ends in sleep halves the next
// one, and a spin that finds a record restores the full count.
constexpr int kSpinsBeforeSleep = 64;
constexpr int kFewestSpins = 2;

// Heap bytes of a buffer: an empty string's capacity lives inside the string itself.
std::size_t heapBytes(const std::string& s) {
  static const std::size_t kInline = std::string().capacity();
  return s.capacity() > kInline ? s.capacity() : 0;
}

}  // namespace

QueueConnection::QueueConnection(StreamReceiver& consumer, InFlightCounter& in_flight,
                                 std::size_t slots, std::size_t byte_budget)
    : consumer_(consumer), in_flight_(in_flight), byte_budget_(byte_budget), ring_(slots) {
  for (const Item& item : ring_) held_bytes_ += static_cast<int64>(item.bytes.capacity());
}

QueueConnection::~QueueConnection() { stop(); }

void QueueConnection::start() {
  thread_ = std::thread([this] { run(); });
}

void QueueConnection::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  not_empty_.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::size_t QueueConnection::bytesQueued() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_in_ - bytes_out_.load();
}

std::size_t QueueConnection::bytesHeld() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<std::size_t>(held_bytes_ - static_cast<int64>(bytes_freed_.load()));
}

// A record is charged with its buffer's capacity, the memory it holds while it waits. A producer
// that must wait announces it in producer_waiting_ and then looks again, so that the delivery
// thread, which frees slots without the lock, either sees the announcement or has freed them before
// the second look.
void QueueConnection::push(const Tuple* tuple, Kind kind) {
  std::size_t charge = 0;
  if (tuple) {
    t_bytes.clear();
    ByteWriter w(t_bytes);
    tuple->serialize(w);
    charge = t_bytes.capacity();
  }
  in_flight_.add();
  std::unique_lock<std::mutex> lock(mutex_);
  // Read afresh at every look: while this producer waits, another may take the lock and fill the
  // slot it saw free, and a stale tail would write over that record and lose it.
  auto blocked = [&] {
    const std::size_t queued = bytes_in_ - out_seen_;
    return tail_.load(std::memory_order_relaxed) - head_seen_ == ring_.size() ||
           (queued > 0 && queued + charge > byte_budget_);
  };
  auto look = [&] {
    head_seen_ = head_.load();
    out_seen_ = bytes_out_.load();
  };
  if (blocked()) {
    look();
    while (blocked()) {
      producer_waiting_.store(true);
      look();
      if (!blocked()) break;
      not_full_.wait(lock);
      look();
    }
  }
  const std::size_t tail = tail_.load(std::memory_order_relaxed);
  Item& item = ring_[tail % ring_.size()];
  item.kind = kind;
  item.charged = charge;
  if (tuple) {
    item.type = &tuple->getDescriptor();
    held_bytes_ += static_cast<int64>(charge) - static_cast<int64>(item.bytes.capacity());
    item.bytes.swap(t_bytes);
    bytes_in_ += charge;
  }
  tail_.store(tail + 1, std::memory_order_release);
  if (consumer_waiting_) {
    consumer_waiting_ = false;
    lock.unlock();
    not_empty_.notify_one();
  }
}

// Items are delivered in batches of all that waited, without the lock. A waiting producer gets
// slots back once a quarter of the ring or of the byte budget is free, not per item, so that a full
// ring does not wake it for every record. The application's in-flight count learns of deliveries
// when this thread runs out of work (or every quarter ring): a count that stays up a little longer
// is still right, and the producers' counter line is not pulled away for every batch.
// A drained slot keeps its buffer for the producer that next fills it, within kSlotKeepBytes and
// while the buffers drained slots keep stay within their share of the byte budget. The producer
// takes a slot's kept buffer when it fills the slot, which this thread learns only when it drains
// that slot again: the count of kept bytes runs high by the buffers of the records waiting, never
// low.
void QueueConnection::run() {
  const std::size_t kept_budget = byte_budget_ / kKeptShare;
  std::size_t head = 0, out = 0, freed = 0, undone = 0, kept = 0;
  int spins = kSpinsBeforeSleep;
  while (true) {
    std::size_t end = tail_.load(std::memory_order_acquire);
    if (end == head) {
      for (int spin = 0; spin < spins && end == head; ++spin) {
        std::this_thread::yield();
        end = tail_.load(std::memory_order_acquire);
      }
      spins = end != head ? kSpinsBeforeSleep : std::max(kFewestSpins, spins / 2);
    }
    if (end == head) {
      if (undone > 0) in_flight_.done(static_cast<int64>(std::exchange(undone, 0)));
      std::unique_lock<std::mutex> lock(mutex_);
      while ((end = tail_.load(std::memory_order_relaxed)) == head && !stopping_) {
        consumer_waiting_ = true;
        not_empty_.wait(lock);
      }
      if (end == head) return;
    }
    std::size_t published = head, published_out = out;
    for (std::size_t i = head; i < end; ++i) {
      Item& item = ring_[i % ring_.size()];
      deliver(item);
      out += item.charged;
      kept -= item.kept;
      if (item.bytes.capacity() > kSlotKeepBytes || kept + heapBytes(item.bytes) > kept_budget) {
        freed += item.bytes.capacity();
        std::string().swap(item.bytes);
        freed -= item.bytes.capacity();
      }
      item.kept = heapBytes(item.bytes);
      kept += item.kept;
      if (producer_waiting_.load(std::memory_order_relaxed) &&
          (i + 1 - published >= ring_.size() / 4 || out - published_out >= byte_budget_ / 4)) {
        publish(i + 1, out, freed);
        published = i + 1;
        published_out = out;
      }
    }
    publish(end, out, freed);
    undone += end - head;
    head = end;
    if (undone >= ring_.size() / 4) in_flight_.done(static_cast<int64>(std::exchange(undone, 0)));
  }
}

void QueueConnection::publish(std::size_t head, std::size_t out, std::size_t& freed) {
  if (freed > 0) bytes_freed_.store(bytes_freed_.load(std::memory_order_relaxed) + freed);
  freed = 0;
  bytes_out_.store(out, std::memory_order_release);
  head_.store(head, std::memory_order_release);
  // Pairs with the producer's store of producer_waiting_ before its second look.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (producer_waiting_.load(std::memory_order_relaxed) && producer_waiting_.exchange(false)) {
    std::lock_guard<std::mutex> lock(mutex_);
    not_full_.notify_all();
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
}

}  // namespace FLQ
