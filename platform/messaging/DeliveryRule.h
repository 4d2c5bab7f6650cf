// What a STOMP sender makes of its broker's answers: which refused messages are set aside, offered
// again or given up; how long to pause before the next connect; when an outage begins and ends.
// It sees no socket and no message body, only the events the sender reports, so that every
// sequence of answers can be tried in a table.
//
// A broker answers a SEND it will not take with an ERROR naming its receipt and then closes the
// session. One refusal cannot tell the message's fault (too large, a store full for a moment, a
// limit of the broker's flow control) from the destination's (a login that may not write to it):
//  - A message refused while the broker's last answer before was a confirmation (or the first
//    answer of all) is set aside: held and not offered until the broker confirms another message,
//    or at once when a session begins with nothing but messages set aside to send.
//  - A message refused again is given up when the broker has shown since its first refusal, or
//    just before it, that it takes messages; a refusal that passes loses nothing, a message the
//    broker refuses every time costs itself only.
//  - Any other refusal (no confirmation since the last one) is the destination refusing: the
//    messages set aside are offered again, what was shown of them is forgotten, and an outage
//    begins. Two messages the broker refuses for their own sake, one after the other, look the
//    same; they are held, never given up on a guess.
//
// Pauses: a connect that fails, and a session that ends before it stayed up `longest`, wait a
// pause doubling from `first` up to `longest`; a session that stayed up longer is followed by a
// connect at once and the pause starts again from `first`. A broker that confirms one message and
// then closes thus costs no more connections than one that cannot be reached.
//
// Outage: begins at a failed connect and at a session that ended without a confirmation, unless
// the session ended at a refusal set aside or given up. Ends at a confirmation, or at a login
// while nothing but messages set aside is held. failedAttempts() counts the failed connects and
// sessions of the outage.
//
// Ids are the sender's message ids. Not thread-safe: owned by the sender's I/O thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace lumo::messaging {

class DeliveryRule {
 public:
  using Millis = std::chrono::milliseconds;
  using TimePoint = std::chrono::steady_clock::time_point;

  enum class Verdict { kSetAside, kGivenUp, kDestinationRefuses };
  struct Refusal {
    Verdict verdict;
    std::vector<std::uint64_t> offer_again;  // set aside before, to be offered again now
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
  // Logged in at `at`. `others_held`: messages other than those set aside are held. Returns the
  // messages set aside that are to be offered again now.
  std::vector<std::uint64_t> sessionBegan(TimePoint at, bool others_held);
  // The broker confirmed message `id`. Returns the messages set aside to be offered again.
  std::vector<std::uint64_t> confirmed(std::uint64_t id);
  // The broker refused message `id`, sent on this session.
  Refusal refused(std::uint64_t id);
  // The session that began last ended at `at`.
  SessionEnd sessionEnded(TimePoint at);

  bool outage() const { return outage_; }
  int failedAttempts() const { return attempts_; }
  // Messages set aside now.
  std::size_t setAside() const;

 private:
  struct Record {
    bool shown = false;  // the broker showed it takes messages since this one's refusal, or before
    bool aside = true;
  };
  std::vector<std::uint64_t> offerAllAgain();
  void failedAttempt();

  const Millis first_, longest_;
  Millis pause_;
  std::map<std::uint64_t, Record> refused_;  // the messages refused once and still held
  bool answered_ = false;                    // the broker answered a SEND at all
  bool confirmed_last_ = false;              // its last answer was a confirmation
  TimePoint began_{};
  bool session_confirmed_ = false;
  bool ended_by_refusal_ = false;  // the session's refusal was set aside or given up
  bool outage_ = false;
  int attempts_ = 0;
};

}  // namespace lumo::messaging
