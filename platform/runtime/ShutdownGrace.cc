#include "platform/runtime/ShutdownGrace.h"

#include <algorithm>

namespace FLQ {

double ShutdownGrace::secondsLeft() {
  const auto now = std::chrono::steady_clock::now();
  if (!ends_) {
    if (!pe_.getShutdownRequested()) return kNoRequest;
    ends_ = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                      std::chrono::duration<double>(grace_s_));
  }
  return std::max(0.0, std::chrono::duration<double>(*ends_ - now).count());
}

}  // namespace FLQ
