#include "platform/runtime/Time.h"

#include <atomic>
#include <chrono>

namespace FLQ {
namespace {

class SystemClock : public Clock {
 public:
  timestamp now() const override {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    return timestamp(ns / 1000000000, static_cast<uint32>(ns % 1000000000), 0);
  }
  int64 monotonicNanos() const override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};

const SystemClock kSystemClock;
std::atomic<const Clock*> current{&kSystemClock};

}  // namespace

void setClock(const Clock* clock) { current.store(clock ? clock : &kSystemClock); }
bool systemClockInstalled() { return current.load() == &kSystemClock; }

namespace Functions::Time {
timestamp getTimestamp() { return current.load()->now(); }
float64 getTimestampInSecs() { return current.load()->now().getTimeInSeconds(); }
int64 getCPUCounterInNanoSeconds() { return current.load()->monotonicNanos(); }
}  // namespace Functions::Time

}  // namespace FLQ
