// A simulated time that stands at `start_unix_s` until run(), then runs `speed` times faster than
// real time, published through lumo's clock file: one line, the UTC time in seconds since 1970-01-01 with milliseconds,
// replaced atomically (written to PATH.tmp, renamed over PATH) every millisecond or so by a thread
// of its own, so that lumo run --clock-file PATH follows it.
//
// nowMs() may be called from any thread, run() from one; the file is written from construction to
// destruction, which removes it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace lumobench {

class SimulatedClock {
 public:
  // Writes the start time before it returns.
  SimulatedClock(std::string path, std::int64_t start_unix_s, double speed);
  ~SimulatedClock();
  SimulatedClock(const SimulatedClock&) = delete;
  SimulatedClock& operator=(const SimulatedClock&) = delete;

  // Sets the time going.
  void run();
  // The simulated time now, ms since the epoch.
  std::int64_t nowMs() const;
  const std::string& path() const { return path_; }

 private:
  void write() const;

  const std::string path_;
  const std::int64_t start_ms_;
  const double speed_;
  std::atomic<std::int64_t> started_ns_{0};  // steady-clock time of run(); 0: not yet
  std::atomic<bool> stop_{false};
  std::thread writer_;
};

}  // namespace lumobench
