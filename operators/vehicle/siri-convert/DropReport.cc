/*
 * Counts every drop, and hands back the pending count, then resets it, when a first or minute-late
 * line is due.
 */
#include "operators/vehicle/siri-convert/DropReport.h"

#include <utility>

namespace siriHandler {

FLQ::int64 DropReport::drop(FLQ::int64 now_ns) {
  ++unsaid_;
  if (said_ && now_ns - lastLine_ns_ < kIntervalNs) return 0;
  since_ns_ = now_ns - lastLine_ns_;
  said_ = true;
  lastLine_ns_ = now_ns;
  return std::exchange(unsaid_, 0);
}

}  // namespace siriHandler
