/*
 * Publishes a simulated time to a file: frozen at the start time until run(), then advancing speed
 * times faster than steady time, and rewritten about every millisecond by its own thread until
 * destruction.
 */
#include "bench/system/SimulatedClock.h"

#include <cstdio>
#include <fstream>

namespace lumobench {

SimulatedClock::SimulatedClock(std::string path, std::int64_t start_unix_s, double speed)
    : path_(std::move(path)),
      start_ms_(start_unix_s * 1000),
      speed_(speed) {
  // Written before the thread starts, so the file exists when the constructor returns.
  write();
  writer_ = std::thread([this] {
    while (!stop_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      write();
    }
  });
}

SimulatedClock::~SimulatedClock() {
  stop_ = true;
  writer_.join();
  std::remove(path_.c_str());
}

namespace {
std::int64_t steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

void SimulatedClock::run() { started_ns_ = steadyNs(); }

std::int64_t SimulatedClock::nowMs() const {
  const std::int64_t started = started_ns_.load();
  // Before run(), time stands at the start.
  if (started == 0) return start_ms_;
  // At speed 72, 10 real seconds add 720000 ms.
  return start_ms_ + static_cast<std::int64_t>(static_cast<double>(steadyNs() - started) * 1e-6 *
                                               speed_);
}

void SimulatedClock::write() const {
  const std::int64_t ms = nowMs();
  char line[32];
  std::snprintf(line, sizeof line, "%lld.%03lld\n", static_cast<long long>(ms / 1000),
                static_cast<long long>(ms % 1000));
  const std::string tmp = path_ + ".tmp";
  std::ofstream(tmp) << line;
  // The rename replaces the file in one step, so a reader sees either the old line or the new one,
  // never a partial line.
  std::rename(tmp.c_str(), path_.c_str());
}

}  // namespace lumobench
