// How a fault that repeats is said in the log without a line per occurrence: a feed repeating one
// bad report at its report rate, a broker refusing messages while it is full, a database sink
// giving up rows under a held lock.
//
// A run of occurrences gets a line for the first at once. Later ones are counted, and the first
// one kInterval or more after the last line is due with the count since that line (itself
// included); a caller that polls (due()) gets that count kInterval after the last line without
// another occurrence. close() ends the run with what was not said yet; the next add() starts a new
// run.
//
// Times are monotonic nanoseconds from any fixed origin, given by the caller; nothing here reads a
// clock. Not thread-safe: the caller serialises the calls.
#pragma once

#include <chrono>
#include <optional>

#include "platform/runtime/Types.h"

namespace FLQ {

class PacedNotice {
 public:
  using Nanos = std::chrono::nanoseconds;
  static constexpr std::chrono::minutes kInterval{1};

  // What a line due now is to say.
  struct Line {
    uint64 count = 0;  // occurrences since the previous line, the newest included
    uint64 total = 0;  // occurrences in the run so far
    bool first = false;  // the run's first line
    Nanos since{0};      // from the previous line; 0 for the run's first
  };

  // Counts `n` occurrences (at least 1) at `now`. Returns the line due now, if any.
  std::optional<Line> add(Nanos now, uint64 n = 1);
  // The line due at `now` without a new occurrence: occurrences not said and kInterval since the
  // last line.
  std::optional<Line> due(Nanos now);
  // Ends the run: the line of what was not said yet, if any.
  std::optional<Line> close();

 private:
  Line say(Nanos now);

  bool said_ = false;  // a line of this run was given
  Nanos last_{0};      // when
  uint64 unsaid_ = 0;
  uint64 total_ = 0;
};

}  // namespace FLQ
