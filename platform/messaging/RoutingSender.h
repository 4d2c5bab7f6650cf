// Where routing messages go: one destination of a message broker, reached through a sender that
// keeps what it was given until the broker has confirmed it.
//
// Delivery is at least once: a message counts as sent once the broker confirmed it; one whose
// confirmation was lost with a connection is sent again on the next one, so the broker may see it
// twice. While the broker cannot be reached, every message given waits, however long the outage;
// what is still held when the sender closes is lost, logged and counted.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace lumo::messaging {

struct SenderCounts {
  std::uint64_t sent = 0;      // confirmed by the broker
  std::uint64_t lost = 0;      // taken but unsent when the sender closed, or given after close
  std::uint64_t given_up = 0;  // refused by the broker for its own sake, and not sent
  std::uint64_t buffered = 0;  // held now, sent or not
};

// What a sender reports. Called from any thread, possibly concurrently; texts never hold the
// broker password.
class SenderListener {
 public:
  virtual ~SenderListener() = default;
  virtual void log(bool error, const std::string& text) = 0;
  // The counts after a change (after each batch of confirmations, each loss or refusal).
  virtual void counted(const SenderCounts&) {}
};

class RoutingSender {
 public:
  virtual ~RoutingSender() = default;
  // Takes one message body (UTF-8 text). While the broker answers and the buffer is full, waits for
  // room (back-pressure); while it does not, takes it past the buffer's size. Returns whether the
  // message was taken (false only after close). Safe from any thread.
  virtual bool send(std::string body) = 0;
  // Waits until every message taken so far is confirmed (or refused), at most `timeout`; returns
  // whether none is left: false once a close() took messages unconfirmed.
  virtual bool flush(std::chrono::milliseconds timeout) = 0;
  // Gives the held messages up to `grace` to be confirmed, then stops; what is left is lost.
  // Later sends are lost too. Idempotent, also from several threads at once: each call returns
  // once the sender is closed.
  virtual void close(std::chrono::milliseconds grace) = 0;
  virtual SenderCounts counts() const = 0;
};

}  // namespace lumo::messaging
