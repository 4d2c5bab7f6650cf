/*
 * Holds the clock the whole process reads, through one atomic pointer that points to the system
 * clock by default. setClock swaps it, and the Functions::Time calls read through it. It also
 * provides clamped conversions for waits given in seconds, and formatting of a timestamp as ISO
 * UTC text.
 */
#include "platform/runtime/Time.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <limits>

namespace FLQ {
namespace {

class SystemClock : public Clock {
 public:
  timestamp now() const override {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    // Splits the nanosecond count into whole seconds and the remainder, with machine id 0.
    return timestamp(ns / 1000000000, static_cast<uint32>(ns % 1000000000), 0);
  }
  int64 monotonicNanos() const override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};

const SystemClock kSystemClock;
// The pointer is atomic so that operator threads loading it while a test installs a clock see
// either the old or the new one, never a torn value.
std::atomic<const Clock*> current{&kSystemClock};

}  // namespace

void setClock(const Clock* clock) { current.store(clock ? clock : &kSystemClock); }
bool systemClockInstalled() { return current.load() == &kSystemClock; }

int64 nanosFromSeconds(double seconds) {
  // The negated comparison is also true for NaN, which compares false to everything, so NaN gives
  // 0 like a negative value.
  if (!(seconds > 0)) return 0;
  // 2^63: every double below it converts into an int64; a conversion at or above it is undefined.
  constexpr double kPastInt64 = 9223372036854775808.0;
  const double nanos = seconds * 1e9;
  // 1.5 seconds gives 1500000000; infinity, or 300 years (about 9.5e18 ns), reaches 2^63 and is
  // held at the int64 maximum.
  return nanos >= kPastInt64 ? std::numeric_limits<int64>::max() : static_cast<int64>(nanos);
}

int64 saturatingAdd(int64 a, int64 b) {
  int64 sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // Overflow needs both operands of one sign, so b's sign gives the direction: max + 1 stays max,
  // and min + -1 stays min.
  return b > 0 ? std::numeric_limits<int64>::max() : std::numeric_limits<int64>::min();
}

std::string toIsoUtc(const timestamp& t) {
  const std::time_t seconds = static_cast<std::time_t>(t.getSeconds());
  std::tm tm{};
  char text[48];
  // gmtime_r fails for a year that does not fit the system's tm; the plain seconds count is
  // returned then.
  if (gmtime_r(&seconds, &tm) == nullptr ||
      std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm) == 0) {
    return std::to_string(t.getSeconds());
  }
  std::string iso = text;
  // Milliseconds are truncated, not rounded: 999999999 ns writes ".999", and anything under 1 ms
  // writes no fraction.
  if (const unsigned ms = t.getNanoseconds() / 1000000; ms != 0) {
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03u", ms);
    iso += fraction;
  }
  return iso + "Z";
}

namespace Functions::Time {
timestamp getTimestamp() { return current.load()->now(); }
float64 getTimestampInSecs() { return current.load()->now().getTimeInSeconds(); }
int64 getCPUCounterInNanoSeconds() { return current.load()->monotonicNanos(); }
}  // namespace Functions::Time

}  // namespace FLQ
