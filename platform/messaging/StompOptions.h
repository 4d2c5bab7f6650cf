// How a STOMP sender reaches its broker and destination, and its limits. Durations in milliseconds.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace lumo::messaging {

using Millis = std::chrono::milliseconds;

// The header (a JMS string property for consumers) that identifies each message a sender sends;
// a message sent again carries the same value.
inline constexpr const char* kMessageIdProperty = "lumoMessageId";

// The longest heart-beat interval either way, time-out and reconnect pause. Real ones are seconds;
// a day is far above any, and keeps every sum and multiple of one (a deadline on the steady clock,
// a doubled pause) within what a duration holds.
inline constexpr Millis kLongestInterval = std::chrono::hours(24);

struct StompOptions {
  std::string host = "127.0.0.1";
  int port = 61613;
  std::string virtual_host;  // the CONNECT frame's host header; empty: `host`
  std::string login;
  std::string passcode;  // never written anywhere but the CONNECT frame
  // Heart-beats asked for: how often this side sends (0: never) and wants to hear from the broker;
  // at most kLongestInterval.
  Millis heart_beat_send{10000};
  Millis heart_beat_receive{10000};
  Millis connect_timeout{5000};   // reaching the broker and its answer to CONNECT
  Millis receipt_timeout{10000};  // the oldest unconfirmed message; then the connection is renewed
  Millis reconnect_min{100};      // first pause after a failed connect, doubled up to reconnect_max
  Millis reconnect_max{5000};
  std::string destination;  // "/queue/<name>" or "/topic/<name>"
  bool persistent = true;
  std::vector<std::pair<std::string, std::string>> properties;  // extra SEND headers
  std::size_t buffer_messages = 10000;                          // held at most, sent or not
  std::size_t max_unconfirmed = 1000;  // sent and awaiting their receipt at most
};

// A text naming what is wrong with `options` (a login or passcode with a line break or NUL, a
// property that is one of the sender's own headers, a limit of 0, a heart-beat that is negative or
// longer than kLongestInterval, ...), or empty when usable.
std::string checkOptions(const StompOptions& options);

}  // namespace lumo::messaging
