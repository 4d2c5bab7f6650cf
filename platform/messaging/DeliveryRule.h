// What a STOMP sender makes of its broker's answers: which refused messages are set aside, offered
// again or given up; how long to pause before the next connect; when an outage begins and ends.
// It sees no socket and no message body, only the events the sender reports, so that every
// sequence of answers can be tried in a table.
//
// A broker answers a SEND it will not take with an ERROR naming its receipt and then closes the
// session. One refusal cannot tell the message's fault (too large, a store full for a moment, a
// limit of the broker's flow control) from the destination's (a login that may not write to it):
//  - A refused message is set aside: held, and not offered while other messages are, until the
//    broker confirms another message; then every message set aside is offered again. A refused
//    message thus never holds the others back. Which messages are set aside is the sender's
//    buffer's record (SendBuffer); the rule keeps how often and when each held message was refused.
//  - A message is given up only when the broker refused it, then confirmed a different message,
//    then refused it again. Nothing before its first refusal counts: a refusal that passes loses
//    nothing, and a message the broker refuses every time costs itself only.
//  - A refusal with no confirmation since the previous one (of another message, or of the same one
//    again) is the destination refusing: an outage, nothing given up. It lasts until the broker
//    confirms a message; a login alone does not end it.
//  - A session that begins with nothing but messages set aside to send offers one of them: the one
//    refused longest ago. So a destination that takes messages again is seen at once, and a lone
//    message is offered again after the pause, then held (an outage if refused again) until another
//    message shows the broker takes messages.
//
// Pauses: a connect that fails, and a session that ends before it stayed up `longest`, wait a
// pause doubling from `first` up to `longest`; a session that stayed up longer is followed by a
// connect at once and the pause starts again from `first`, unless it ended at a refusal with
// nothing but messages set aside left to send: that one waits `first`, so a refusal that lasts a
// moment is not met again at once. A broker that confirms one message and then closes thus costs
// no more connections than one that cannot be reached.
//
// Outage: begins at a failed connect and at a session that ended without a confirmation, unless
// the session ended at a refusal set aside or given up. Ends at a confirmation, or at a login while
// nothing is held and no refusal is part of the outage. A login that offers a message set aside
// does not end it: that message may be refused again at once, and the outage would be said to end
// and to begin again in the same moment. failedAttempts() counts the failed connects and sessions
// of the outage.
//
// Ids are the sender's message ids. Not thread-safe: owned by the sender's I/O thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace lumo::messaging {

class DeliveryRule {
 public:
  using Millis = std::chrono::milliseconds;
  using TimePoint = std::chrono::steady_clock::time_point;

  enum class Verdict { kSetAside, kGivenUp, kDestinationRefuses };
  struct Refusal {
    Verdict verdict;
    int times;  // how often the broker refused this message, this refusal included
  };
  // Why a session ended: at a refusal set aside or given up, after a confirmation (the connection
  // was lost), or without either (a failed attempt, part of an outage).
  enum class End { kMessageRefused, kLost, kFailedAttempt };
  struct SessionEnd {
    End end;
    Millis pause;  // before the next connect; 0: at once
  };

  // REQUIRES: 0 < first <= longest.
  DeliveryRule(Millis first, Millis longest);

  // A connect failed (not reached, no login, the login refused): the pause before the next one.
  Millis connectFailed();
  // Logged in at `at`. `others_held`: messages other than those set aside are held; `aside`: the
  // messages set aside, each refused (refused() named it). Returns the one of them to offer again
  // now, if any.
  std::optional<std::uint64_t> sessionBegan(TimePoint at, bool others_held,
                                            const std::vector<std::uint64_t>& aside);
  // The broker confirmed message `id`: every message set aside is to be offered again.
  void confirmed(std::uint64_t id);
  // The broker refused message `id`, sent on this session. Unless given up, it is set aside.
  Refusal refused(std::uint64_t id);
  // The session that began last ended at `at`; `others_held` as for sessionBegan.
  SessionEnd sessionEnded(TimePoint at, bool others_held);

  bool outage() const { return outage_; }
  int failedAttempts() const { return attempts_; }

 private:
  struct RefusedMessage {
    int times = 0;
    std::uint64_t last = 0;  // the number of its last refusal, counted over all messages
  };
  void failedAttempt();

  const Millis first_, longest_;
  Millis pause_;
  std::map<std::uint64_t, RefusedMessage> refused_held_;  // refused and still held, by id
  std::uint64_t refusals_ = 0;                            // every refusal so far
  bool refused_since_confirmation_ = false;               // the broker's last answer was a refusal
  bool destination_refuses_ = false;  // refusals with no confirmation between, since the last one
  TimePoint began_{};
  bool session_confirmed_ = false;
  bool ended_by_refusal_ = false;  // the session's refusal was set aside or given up
  bool outage_ = false;
  int attempts_ = 0;
};

}  // namespace lumo::messaging
