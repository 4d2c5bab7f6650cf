// Clocks of the runtime. The wall clock and the monotonic counter come from one replaceable Clock,
// so tests can drive time; the default is the system's.
#pragma once

#include <mutex>
#include <string>

#include "platform/runtime/Timestamp.h"
#include "platform/runtime/Types.h"

namespace FLQ {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual timestamp now() const = 0;          // wall clock
  virtual int64 monotonicNanos() const = 0;  // never goes back
};

// Installs `clock` for the whole process (nullptr restores the system clock). The caller keeps it
// alive while installed. Not to be called while operators run.
void setClock(const Clock* clock);
// True while the system clock is the installed one (no test or simulation clock).
bool systemClockInstalled();

// A clock that stands still until moved; for tests. A test thread may move it while operator
// threads read it, so the time is guarded.
class ManualClock : public Clock {
 public:
  explicit ManualClock(timestamp start = timestamp(0, 0)) : now_(start) {}
  timestamp now() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
  }
  int64 monotonicNanos() const override {
    const timestamp t = now();
    return t.getSeconds() * 1000000000 + t.getNanoseconds();
  }
  void set(timestamp t) {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ = t;
  }
  void advanceSeconds(int64 s) {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ = timestamp(now_.getSeconds() + s, now_.getNanoseconds());
  }

 private:
  mutable std::mutex mutex_;
  timestamp now_;  // guarded by mutex_
};

// Nanoseconds in `seconds`, for a wait given in seconds: 0 for a negative or NaN, the int64 maximum
// for more than int64 holds (about 292 years; infinity included).
int64 nanosFromSeconds(double seconds);
// a + b, held at the int64 maximum (or minimum) instead of overflowing: the end of a wait that lies
// past the range of int64 nanoseconds is the range's end, never a time in the past.
int64 saturatingAdd(int64 a, int64 b);

// `t` as ISO 8601 in UTC: "2013-05-06T10:00:00Z", with ".mmm" before the Z when its
// milliseconds are not 0; the seconds alone when the date lies beyond what the system can write.
std::string toIsoUtc(const timestamp& t);

namespace Functions::Time {
// Wall clock: seconds, nanoseconds and this machine's id (0).
timestamp getTimestamp();
// Wall clock in seconds.
float64 getTimestampInSecs();
// Monotonic counter in nanoseconds.
int64 getCPUCounterInNanoSeconds();
}  // namespace Functions::Time

}  // namespace FLQ
