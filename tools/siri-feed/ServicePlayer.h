// Plays a simulated city's service days as SIRI over TCP, faster than real time, and drives the
// running application's clock with them.
//
// The simulated clock starts `lead_s` before the first day's first report and moves at `speedup`
// times real time while a day is on (from `lead_s` before its first report to `quiet_s` after its
// last, so the trajectory store sees every journey go quiet), at `night_speedup` between days
// (never overshooting the next day's start). Every tick (`tick_ms` of real time) it writes the
// clock file, then sends the reports now due as one delivery per port and connection: all of them
// to `port`, or with `gzip_port` every other vehicle of the fleet (in the order of their numbers,
// from the first) plain to `port` and the others gzip-compressed to `gzip_port`. A stalled tick
// advances the clock by at most five ticks' worth, so a slow receiver slows the simulation rather
// than bunching it. The first delivery to a port is retried while nothing listens there, up to
// `connect_wait_s`, the clock held meanwhile; any other failed delivery ends the play with its
// reason. When a day is over, its ground truth (GroundTruth.h) is appended to `truth_file`. A
// progress line goes to `progress`: rewritten in place (`\r`) on a terminal, a plain line every 5 s
// otherwise.
#pragma once

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tools/service-day/ServiceSimulation.h"

namespace lumo::tools {

struct PlayOptions {
  serviceday::ServiceDayOptions service;
  std::string host = "127.0.0.1";
  int port = 7001;
  int gzip_port = 0;  // 0: none
  double speedup = 5000;
  double night_speedup = 20000;
  int tick_ms = 20;
  std::string clock_file;  // empty: none
  std::string truth_file;  // empty: none
  double lead_s = 300;
  double quiet_s = 1800;
  double connect_wait_s = 30;
};

// Reads `siri-feed play` arguments (the service-day options and the player's own); false with the
// reason in `error` for an unknown option or a bad value.
bool parsePlayOptions(const std::vector<std::string>& args, PlayOptions& options,
                      std::string& error);
const char* playUsage();

class ServicePlayer {
 public:
  ServicePlayer(const PlayOptions& options, std::FILE* progress);

  // True for the vehicles whose reports go to the gzip port (when there is one).
  bool zipped(int vehicle) const { return zipped_.count(vehicle) != 0; }
  // Plays every day; returns an empty text when done, else why it stopped.
  std::string play();

  const serviceday::ServiceSimulation& simulation() const { return simulation_; }
  std::size_t positionsSent() const { return positions_; }
  std::size_t deliveriesSent() const { return deliveries_; }

 private:
  std::string deliver(int port, bool gzip, const std::string& xml);
  std::string writeTruth(std::size_t day);
  void showProgress(double now_s, double real_s, bool last);

  PlayOptions options_;
  std::FILE* progress_;
  serviceday::ServiceSimulation simulation_;
  std::set<int> zipped_;           // vehicles played to the gzip port
  std::vector<int> delivered_to_;  // ports that took a delivery already
  std::size_t positions_ = 0;
  std::size_t deliveries_ = 0;
  std::size_t day_ = 0;  // the day being played or next
  double last_progress_real_s_ = -1e9;
};

}  // namespace lumo::tools
