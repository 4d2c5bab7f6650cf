// One running system for the system benchmark: a scratch folder, the database (a SQLite file in
// it, or a throwaway PostgreSQL server of its own), for the whole application a throwaway ActiveMQ
// broker of its own and a consumer of its routing-message queue (RoutingFeedMeter.h), the fleet's
// city (FleetCity.h) written into it, and lumo on a description derived from app/lumo.yaml as a
// child process. The constructor returns once both sources listen and the day's refresh is stored
// (journeys have shapes, so positions are projected and forecast); the destructor kills a lumo not
// stopped yet and removes the folder.
//
// All methods run on the benchmark's main thread. Start-up failures throw std::runtime_error with
// the reason and the end of lumo's standard error.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench/system/AppDescription.h"
#include "bench/system/RoutingFeedMeter.h"

namespace lumo::database {
class ConnectionPool;
namespace testing {
class PostgresServer;
}
}  // namespace lumo::database
namespace lumo::messaging::testing {
class ActiveMqBroker;
}

namespace lumobench {

struct SystemOptions {
  Scope scope = Scope::kWholeApplication;
  std::string backend = "sqlite";  // or "postgresql"
  int vehicles = 10000;
  int lines = 4;
  int journeys_per_vehicle = 2;  // of the city's timetable; a journey lasts 750 s
  std::optional<int> eta_update_interval_s;
  std::optional<int> beacon_period_s;
  // Start of the city's timetable, seconds since the epoch; 0: now.
  std::int64_t epoch_unix_s = 0;
  // lumo runs on this clock file (lumo run --clock-file), which must hold a time already; empty:
  // the system clock.
  std::string clock_file;
  std::string lumo;            // the lumo binary
  std::string app_yaml;        // app/lumo.yaml
};

// What the database holds, read in one go. Row counts are the tables' largest ids (ids are only
// handed out upwards, so no table is scanned).
struct Rows {
  long long vehicle_activity = 0;
  long long projected = 0;
  long long forecasts = 0;
  std::int64_t newest_forecast_position_ns = 0;  // eta_forecast.time of the newest row; 0: none
  long long kyv = 0;
  long long routing = 0;
};

// A forecast row as first seen: its vehicle's position time and its computation time (the wall
// clock, ns since the epoch).
struct ForecastSeen {
  std::int64_t position_ns;
  std::int64_t forecast_ns;
};

class SystemRun {
 public:
  explicit SystemRun(const SystemOptions& options);
  ~SystemRun();
  SystemRun(const SystemRun&) = delete;
  SystemRun& operator=(const SystemRun&) = delete;

  int plainPort() const { return plain_port_; }
  int gzipPort() const { return gzip_port_; }
  // Start of the city's timetable (the fleet drives on wall time from it).
  std::int64_t epochUnixS() const { return epoch_unix_s_; }
  // Seconds from the start of lumo to the day's refresh being stored.
  double startSeconds() const { return start_s_; }

  Rows rows();
  // Forecast rows that became readable since the last call (the first call starts from the rows
  // there are now).
  std::vector<ForecastSeen> newForecasts();

  // lumo's resident set now and its peak so far (VmRSS, VmHWM), MB of 10^6 bytes.
  double residentMb() const;
  double peakResidentMb() const;
  // User + system CPU seconds of all lumo's threads so far.
  double cpuSeconds() const;
  // Throws when lumo has stopped on its own.
  void checkRunning();
  pid_t pid() const { return lumo_; }
  // The consumer of the routing messages lumo sends to the broker; nullptr for the vehicle road.
  const RoutingFeedMeter* routingFeed() const { return routing_feed_.get(); }

  // Stops lumo with SIGTERM and returns the " metrics: " lines of its log (each operator's counts
  // at shutdown). When it has not ended 90 s later, kills it and returns one line saying so.
  // Throws when it ends with a failure status.
  std::vector<std::string> stop();

 private:
  // Everything the constructor does after making the scratch folder.
  void start();
  [[noreturn]] void fail(const std::string& why);
  void writeCity();

  SystemOptions options_;
  std::string dir_;
  std::unique_ptr<lumo::database::testing::PostgresServer> postgres_;
  std::unique_ptr<lumo::messaging::testing::ActiveMqBroker> broker_;
  std::unique_ptr<RoutingFeedMeter> routing_feed_;
  std::unique_ptr<lumo::database::ConnectionPool> reader_;
  int plain_port_ = 0;
  int gzip_port_ = 0;
  std::int64_t epoch_unix_s_ = 0;
  double start_s_ = 0;
  pid_t lumo_ = -1;
  long long forecasts_seen_ = -1;
};

}  // namespace lumobench
