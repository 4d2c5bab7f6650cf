// A clock that follows a simulation through a file the simulation keeps up to date.
//
// The file holds one line: the simulated UTC time in seconds since 1970-01-01 as a decimal,
// optionally with a fraction ("1797206400", "1797206400.250"; digits past the ninth are dropped);
// blanks and a line end around it are allowed. Times up to 4102444799.999999999
// (2099-12-31T23:59:59Z) are accepted; a later one is refused like any other bad content, so that
// any interval added to the time (waits, periods) has centuries left within int64 nanoseconds.
// Writers replace it atomically (write PATH.tmp, rename it over PATH), so a read sees either the
// old line or the new one.
//
// now() is the file's time as it stands (it goes back when the file does); monotonicNanos() is the
// same in nanoseconds, held at the highest value read so far, so it never goes back. A read is
// reused for up to `refresh` of real time: the many callers per second cost one file read every
// few ms. One caller reads at a time (waitUntilReadable() too), without holding the clock's lock;
// the others take the last time read meanwhile. A read that ends by an exception (thrown by a hook
// below, a failed allocation) passes it to its caller, and the next caller reads again. While the
// file cannot be read, holds no time or is no regular file (a FIFO, a directory, a device: never
// opened, so that no read can block), the last time read stands; the first failure, naming the
// path and what is there, and the recovery are logged. Before any successful read the time is 0
// (1970-01-01), so a host waits with waitUntilReadable() before installing the clock. The first
// now() or monotonicNanos() reads the file. A read that steps back, or forward by more than an
// hour, is logged with both times: the monotonic time holds until the file passes its highest time
// again. Safe from any thread.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/Time.h"

namespace FLQ {

class FileClock : public Clock {
 public:
  static constexpr std::chrono::milliseconds kRefresh{2};
  // Real time for the refresh; tests give their own. Empty: std::chrono::steady_clock.
  using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;
  // How the file is read, with read()'s contract below; tests give their own. Empty: read().
  using ReadFile = std::function<std::optional<int64>(const std::string& path, std::string& why)>;

  explicit FileClock(std::string path, std::chrono::nanoseconds refresh = kRefresh,
                     SteadyNow steady_now = {}, ReadFile read_file = {});

  timestamp now() const override;
  int64 monotonicNanos() const override;

  // Reads `path` once: the time in nanoseconds since the epoch, or nothing with a sentence saying
  // why in `why` ("clock file PATH: ..."; "clock file PATH: is a FIFO, not a regular file";
  // "clock file PATH: holds '9223372035.999', a time past the last one accepted, ..."). Never
  // blocks on what the path names.
  static std::optional<int64> read(const std::string& path, std::string& why);
  // Parses the file's text: nanoseconds since the epoch, or nothing for anything but the format
  // above (a sign, an exponent, a second number, a time past 2099-12-31T23:59:59.999999999Z).
  static std::optional<int64> parse(const std::string& text);

  // Waits up to `timeout` of real time for the file to hold a time and takes it; throws
  // std::runtime_error with the last reason and the time waited otherwise.
  void waitUntilReadable(std::chrono::milliseconds timeout);

  const std::string& path() const { return path_; }

 private:
  // True when the caller is to read the file: no read yet, or the last one older than refresh_,
  // and no other caller reading it now. REQUIRES: mutex_ held.
  bool claimRefreshLocked() const;
  // Takes the claimed read's outcome (a time, or nothing and `why`); returns the lines to log (the
  // first failure, the recovery, a jump). REQUIRES: mutex_ held. The caller logs after unlocking.
  std::vector<std::string> takeReadLocked(const std::optional<int64>& nanos,
                                          const std::string& why) const;
  // Takes a time read from the file; returns a line to log when it jumped, or "".
  // REQUIRES: mutex_ held.
  std::string takeLocked(int64 nanos) const;
  // Refreshes when due, then returns `which` of the two times; reads and logs outside the lock.
  int64 read(int64 FileClock::*which) const;

  const std::string path_;
  const std::chrono::nanoseconds refresh_;
  const SteadyNow steady_now_;
  const ReadFile read_file_;
  mutable std::mutex mutex_;  // guards the members below
  // When the file was last read; none before the first read.
  mutable std::optional<std::chrono::steady_clock::time_point> read_at_;
  mutable bool has_time_ = false;    // a good read happened
  mutable int64 nanos_ = 0;          // the file's time at the last good read
  mutable int64 highest_nanos_ = 0;  // the highest time read
  mutable bool failing_ = false;     // the last read failed (logged once until a good read)
  mutable bool reading_ = false;     // a caller is reading the file
};

}  // namespace FLQ
