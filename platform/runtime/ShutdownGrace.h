// The time an operator keeps working after the application's shutdown request to finish what it
// has already accepted: a TCP source reading the bytes the kernel holds for it, a sink writing or
// sending its buffered records.
//
// The grace counts from the request itself, however late the operator first looks: a writer that
// was waiting for a database lock when the request came has only what is left of it. It runs on
// the real clock (it is about peers and the operating system, not the service day). One thread
// uses an object; objects of several threads on one request end at the same moment.
#pragma once

#include <chrono>
#include <limits>
#include <optional>

#include "platform/runtime/ProcessingElement.h"

namespace FLQ {

class ShutdownGrace {
 public:
  // `grace_s` (seconds, 0 or more): how long the reader may go on after the request.
  ShutdownGrace(const ProcessingElement& pe, double grace_s) : pe_(pe), grace_s_(grace_s) {}

  // Seconds of the grace left: infinity while no shutdown is requested, 0 once it has run out.
  double secondsLeft();
  bool over() { return secondsLeft() <= 0; }
  // When the grace ends; empty until secondsLeft() or over() saw the request.
  const std::optional<std::chrono::steady_clock::time_point>& ends() const { return ends_; }

 private:
  static constexpr double kNoRequest = std::numeric_limits<double>::infinity();

  const ProcessingElement& pe_;
  double grace_s_;
  std::optional<std::chrono::steady_clock::time_point> ends_;
};

}  // namespace FLQ
