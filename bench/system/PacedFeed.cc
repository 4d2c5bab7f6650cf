/*
 * Plays a synthetic fleet's deliveries at a rate set from outside, on two threads that each own
 * half of the fleet's vehicle groups. setRate folds the positions already due into a running total
 * under the mutex, and dueFor turns that total into each thread's half of the schedule. Each
 * thread waits until it owes positions, then moves its next group forward in time, renders its
 * delivery, and sends it over loopback (gzip on the second source). The thread counts what it has
 * sent toward the schedule whether the send succeeded or not.
 */
#include "bench/system/PacedFeed.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "bench/system/SimulatedClock.h"
#include "platform/runtime/testing/Gzip.h"
#include "platform/runtime/testing/Loopback.h"
#include "tools/siri-feed/SyntheticFleet.h"

namespace lumobench {
namespace {

// Steady time drives the rate schedule, so a wall-clock jump cannot change how many positions are
// due.
std::int64_t steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Wall time drives vehicles and delivery times when no simulated clock is given.
std::int64_t wallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

PacedFeed::PacedFeed(const FeedOptions& options) : options_(options) {
  // Both threads start at once but wait: with rate_ still 0, dueFor returns 0 and the wait loop
  // never lets them send.
  for (int source = 0; source < 2; ++source) threads_.emplace_back([this, source] { play(source); });
}

PacedFeed::~PacedFeed() { stop(); }

void PacedFeed::stop() {
  // Threads check stop_ while waiting and before each delivery, so join waits for at most one send
  // in flight.
  stop_ = true;
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
}

void PacedFeed::setRate(double positions_per_s) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::int64_t now = steadyNs();
  // Banks the positions due under the old rate before switching: 2000/s held for 3 s, then
  // setRate(3000), leaves 6000 banked and a new slope from now. The first call banks nothing.
  if (rate_ > 0) due_at_change_ += rate_ * static_cast<double>(now - rate_changed_ns_) * 1e-9;
  rate_ = positions_per_s;
  rate_changed_ns_ = now;
}

long long PacedFeed::positionsDue() const {
  return static_cast<long long>(dueFor(0) + dueFor(1));
}

// Each source carries half of the schedule (its groups hold half of the fleet, give or take one
// group).
double PacedFeed::dueFor(int /*source*/) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (rate_ <= 0) return 0;
  // Halves the total: 6000 banked plus 3000/s over 2 s is 12000, so each source owes 6000.
  return (due_at_change_ + rate_ * static_cast<double>(steadyNs() - rate_changed_ns_) * 1e-9) / 2;
}

void PacedFeed::play(int source) {
  struct Group {
    lumo::tools::SyntheticFleet fleet;
    std::int64_t moved_to_ms;
  };
  std::vector<Group> groups;
  // Groups alternate between sources: with group 250, source 0 takes vehicles 0..249, 500..749 and
  // so on, and source 1 takes 250..499 and so on.
  for (int first = source * options_.group; first < options_.vehicles;
       first += 2 * options_.group) {
    lumo::tools::FleetOptions f;
    f.lines = options_.lines;
    f.first_vehicle = first;
    // The last group can be short: with 10100 vehicles, the group starting at 10000 holds 100.
    f.vehicles = std::min(options_.group, options_.vehicles - first);
    // Vehicles start at the timetable's epoch, so the first advance drives them from there to now.
    groups.push_back({lumo::tools::SyntheticFleet(f), options_.epoch_unix_s * 1000});
  }
  if (groups.empty()) return;
  const int port = source == 0 ? options_.plain_port : options_.gzip_port;
  double sent = 0;
  for (std::size_t next = 0; !stop_; next = (next + 1) % groups.size()) {
    // Polls every 500 µs; a thread that has fallen behind sends back to back until it catches up.
    while (!stop_ && sent >= dueFor(source)) {
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (stop_) break;
    Group& g = groups[next];
    const std::int64_t now_ms = options_.clock ? options_.clock->nowMs() : wallMs();
    // Moves the group by the seconds since it last moved, on the simulated clock when one is set.
    g.fleet.advance(static_cast<double>(now_ms - g.moved_to_ms) / 1000);
    g.moved_to_ms = now_ms;
    std::string bytes = g.fleet.delivery(now_ms);
    if (source == 1) bytes = FLQ::testing::gzipCompress(bytes);
    const auto n = static_cast<long long>(g.fleet.vehicles().size());
    if (FLQ::testing::sendOverLoopback(static_cast<FLQ::uint32>(port), bytes)) {
      sent_ += n;
    } else {
      ++failures_;
    }
    // Failed deliveries count toward the schedule too, so the thread does not rush to resend them.
    sent += static_cast<double>(n);
  }
}

}  // namespace lumobench
