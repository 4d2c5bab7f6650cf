// A fleet's SIRI feed played at a fixed offered rate into lumo's two TCP sources, as an AVL system
// delivers it: the fleet split into groups of vehicles, each group one VehicleMonitoring delivery
// (one connection), groups taking turns so that every vehicle reports once per
// vehicles / rate seconds. Even groups go plain to the first source, odd groups gzip-compressed to
// the second, each source on its own thread.
//
// Vehicles drive on wall-clock time from `epoch_unix_s` (the start of the fleet city's timetable,
// FleetCity.h, so they keep to it), and every delivery is recorded at the wall-clock time it is
// made, just before it is sent, so a forecast's position time tells the send time of the delivery
// behind it. With a simulated clock, vehicles drive and deliveries are recorded on its time
// instead; the rate stays per real second.
//
// Thread use: setRate, positionsDue, positionsSent, failures and stop may be called from any one
// thread while the feed plays.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace lumobench {

class SimulatedClock;

struct FeedOptions {
  int plain_port = 0;
  int gzip_port = 0;
  int vehicles = 10000;  // BUS000 .. BUS<vehicles - 1>, as FleetCity writes their journeys
  int lines = 4;
  int group = 250;  // vehicles per delivery
  std::int64_t epoch_unix_s = 0;
  const SimulatedClock* clock = nullptr;  // nullptr: the wall clock
};

class PacedFeed {
 public:
  // Starts both sending threads, idle until setRate.
  explicit PacedFeed(const FeedOptions& options);
  ~PacedFeed();
  PacedFeed(const PacedFeed&) = delete;
  PacedFeed& operator=(const PacedFeed&) = delete;

  // From now on, positions are due at `positions_per_s` (> 0) in all.
  void setRate(double positions_per_s);
  // Positions the schedule has made due since the first setRate, whether sent yet or not.
  long long positionsDue() const;
  // Positions in deliveries sent completely.
  long long positionsSent() const { return sent_.load(); }
  // Deliveries that could not be sent (lumo not listening, connection cut).
  long long failures() const { return failures_.load(); }
  // Stops both threads after their current delivery.
  void stop();

 private:
  void play(int source);
  double dueFor(int source) const;

  FeedOptions options_;
  mutable std::mutex mutex_;  // guards the schedule below
  double rate_ = 0;           // positions per second, both sources together
  double due_at_change_ = 0;  // positions due by rate_changed_
  std::int64_t rate_changed_ns_ = 0;
  std::atomic<long long> sent_{0};
  std::atomic<long long> failures_{0};
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

}  // namespace lumobench
