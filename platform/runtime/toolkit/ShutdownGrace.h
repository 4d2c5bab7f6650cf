// The short time a source keeps reading after the application's shutdown request, so that bytes the
// kernel already holds for it (the rest of the connection being served, connections waiting in the
// listen queue) are read instead of vanishing.
//
// The grace starts when the reader first sees the request through secondsLeft(), which it asks at
// least every 100 ms while it waits, so it starts at most that long after the request. It runs on
// the real clock. Used by the source's reader thread only.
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

 private:
  static constexpr double kNoRequest = std::numeric_limits<double>::infinity();

  const ProcessingElement& pe_;
  double grace_s_;
  std::optional<std::chrono::steady_clock::time_point> ends_;
};

}  // namespace FLQ
