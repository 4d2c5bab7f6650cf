// The messages a sender holds: taken but not yet confirmed by the broker, in the order taken.
//
// Each message gets an id (1, 2, ...) that serves as its receipt. A message is unsent, then sent on
// the current connection (in flight), then confirmed or refused, and leaves the buffer once every
// message before it has left too, so the buffer is one ordered list. rewind() makes every
// unconfirmed message unsent again, for a resend on a new connection: a message whose receipt was
// lost with the connection reaches the broker twice, never not at all. A message the broker
// refused is set aside while the sender finds out whether the broker refuses it or every message:
// it is held but not sent until it is released (sent again, before the unsent ones). The buffer is
// the one record of which messages are set aside; DeliveryRule keeps only their refusals. One the
// sender gives up leaves as a confirmed one does.
//
// `capacity` messages (sent and unsent together) make it full(): the sender then holds its callers
// back while the broker answers, and takes more only while the broker is down, so that no message
// it was given is dropped. Messages set aside take no room, up to `capacity` of them: a message the
// broker refuses every time must not keep the others out (with a window of one it once kept the
// next stored message unread for good); past that many they fill it as any other, so a sender
// that takes messages only while it is not full() holds at most 2 * capacity. A message read back
// from a SenderBacklog also carries its stored id (its key); settledKey() tells how far the stored
// messages are done with. Not thread-safe: the sender calls it under its own mutex.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace lumo::messaging {

class SendBuffer {
 public:
  struct Message {
    std::uint64_t id;
    std::string body;
    std::uint64_t key = 0;  // the stored message's id; 0 for one given by a caller
  };

  // REQUIRES: capacity >= 1.
  explicit SendBuffer(std::size_t capacity);

  std::size_t capacity() const { return capacity_; }
  // Messages held (unsent, in flight and set aside).
  std::size_t size() const { return held_; }
  // Messages set aside.
  std::size_t aside() const { return aside_; }
  // How many more messages fit before full(); set-aside ones take no room, up to capacity.
  std::size_t room() const {
    const std::size_t taken = held_ - std::min(aside_, capacity_);
    return taken >= capacity_ ? 0 : capacity_ - taken;
  }
  bool full() const { return room() == 0; }
  bool empty() const { return held_ == 0; }
  std::size_t inFlight() const { return in_flight_; }
  bool hasUnsent() const { return !resend_.empty() || next_unsent_ < entries_.size(); }

  // Takes `body` (stored under `key`, 0 for none), full or not; returns its id.
  std::uint64_t push(std::string body, std::uint64_t key = 0);
  // The next message to send, now in flight: a released one first, then the oldest unsent one.
  // REQUIRES: hasUnsent().
  const Message& takeUnsent();
  // The broker confirmed (or refused) message `id`; false for an id that is not in flight.
  bool confirm(std::uint64_t id);
  // The body of in-flight message `id`, or nullptr.
  const std::string* find(std::uint64_t id) const;
  // In-flight message `id` is held but not sent again until released; false for an id that is not
  // in flight.
  bool setAside(std::uint64_t id);
  // The ids of the messages set aside, in order.
  std::vector<std::uint64_t> asideIds() const;
  // Message `id` is sent again. REQUIRES: it is set aside.
  void release(std::uint64_t id);
  // Every message set aside is sent again, in order.
  void releaseAll();
  // The id of the oldest message in flight, or nothing.
  std::optional<std::uint64_t> oldestInFlight() const;
  // The key of the newest message that left the buffer with every one before it, confirmed or
  // given up; 0 before the first.
  std::uint64_t settledKey() const { return settled_key_; }
  // Every message in flight becomes unsent again (a new connection); those set aside stay aside.
  void rewind();
  // Removes and returns every message held.
  std::vector<Message> takeAll();

 private:
  enum class State { kUnsent, kInFlight, kAside, kDone };  // kDone: confirmed or given up
  struct Entry {
    Message message;
    State state = State::kUnsent;
  };
  Entry* entry(std::uint64_t id);
  // Moves next_unsent_ from `from` to the first unsent entry (or the end).
  void seekUnsent(std::size_t from);
  void popDone();

  std::size_t capacity_;
  std::deque<Entry> entries_;  // ids consecutive from the front
  // The first unsent entry, or the end; every entry before it is in flight, aside, done, or in
  // resend_.
  std::size_t next_unsent_ = 0;
  std::deque<std::uint64_t> resend_;  // released messages before next_unsent_, to send first
  std::size_t held_ = 0;
  std::size_t in_flight_ = 0;
  std::size_t aside_ = 0;
  std::uint64_t next_id_ = 1;
  std::uint64_t settled_key_ = 0;
};

}  // namespace lumo::messaging
