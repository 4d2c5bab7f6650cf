#include "platform/runtime/ShutdownGrace.h"

#include <algorithm>

#include "platform/runtime/Time.h"

namespace FLQ {

double ShutdownGrace::secondsLeft() {
  const auto now = std::chrono::steady_clock::now();
  if (!ends_) {
    // The flag first: a source asks before every read, and the moment of the request is behind
    // the signal's lock.
    if (!pe_.getShutdownRequested()) return kNoRequest;
    const auto requested = pe_.getShutdownRequestedAt();
    if (!requested) return kNoRequest;
    // Held at the steady clock's end: a grace of centuries converted and added as it stands would
    // overflow into the past, and the grace would be over at once.
    const int64 requested_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(requested->time_since_epoch()).count();
    ends_ = std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::nanoseconds(saturatingAdd(requested_ns, nanosFromSeconds(grace_s_)))));
  }
  return std::max(0.0, std::chrono::duration<double>(*ends_ - now).count());
}

}  // namespace FLQ
