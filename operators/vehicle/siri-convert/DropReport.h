// siriHandler::DropReport: when the log says a kind of dropped report, so that a feed repeating
// one fault at its report rate writes a line a minute, not a line a report.
//
// The first drop is said at once. Later drops are counted, and the first one a minute or more
// (of the monotonic time given) after the last line is said with the count of drops since that
// line, itself included; when it is the only one, it is said alone, as a first. Drops after the
// last line show only in the operator's metric.
//
// Threads: not thread-safe; the owning operator calls it under its own lock.
#pragma once

#include "platform/runtime/Types.h"

namespace siriHandler {

class DropReport {
 public:
  static constexpr FLQ::int64 kIntervalNs = 60'000'000'000;

  // Counts one drop at `now_ns` (monotonic nanoseconds). Returns 0 when no line is due, else the
  // number of drops the line is to say: 1 for this drop alone, more for a summary.
  FLQ::int64 drop(FLQ::int64 now_ns);

  // After drop() returned more than 1: the nanoseconds the summary covers, from the last line.
  FLQ::int64 summarised_ns() const { return since_ns_; }

 private:
  bool said_ = false;
  FLQ::int64 lastLine_ns_ = 0;
  FLQ::int64 unsaid_ = 0;
  FLQ::int64 since_ns_ = 0;
};

}  // namespace siriHandler
