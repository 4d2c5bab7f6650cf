// A whole lumo for host tests: app/lumo.yaml as the main job runs it, in a scratch folder, on a
// synthetic city in SQLite or on a throwaway PostgreSQL server, publishing to a throwaway ActiveMQ
// broker, fed a synthetic fleet over loopback. lumo runs as a child process and may be stopped
// and started again on the same data; the database and the broker may be restarted under it.
//
// Passwords reach lumo only through environment variables that the description names. The scratch
// folder (description, logs, data) is removed with the object unless LUMO_KEEP_TEST_FOLDER is set.
// Not thread-safe: one test drives one WholeLumo.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/database/ConnectionPool.h"
#include "platform/database/testing/PostgresServer.h"
#include "platform/messaging/testing/ActiveMqBroker.h"
#include "tools/siri-feed/SyntheticFleet.h"

namespace lumotest {

struct WholeLumoOptions {
  std::string backend = "sqlite";  // or "postgresql"
  int lines = 2;
  int vehicles = 8;
  int journeys_per_vehicle = 2;  // per day
  // Lines that run out to the centre and back over the same points (FleetOptions::out_and_back).
  bool out_and_back = false;
  // The timetables to write: each date's journeys start at its start time (seconds since the
  // epoch, UTC).
  std::vector<std::pair<std::string, std::int64_t>> days;
  // Settings of the description changed from app/lumo.yaml: operator name → constant → value.
  std::map<std::string, std::map<std::string, std::string>> settings;
  // A broker that keeps the messages it confirmed over a crash, and the JMS sink's bufferMessages
  // (0: the document's default).
  bool persistent_broker = false;
  std::size_t buffer_messages = 0;
  // With a value: lumo runs on a simulated clock (lumo run --clock-file) that starts at this time
  // (seconds since the epoch, UTC) and moves with setClock.
  std::optional<std::int64_t> clock_start_s;
};

// Operator name → metric name → value, from the " metrics: " lines lumo logs at shutdown.
using Metrics = std::map<std::string, std::map<std::string, long long>>;

class WholeLumo {
 public:
  // Starts the broker (and PostgreSQL) and writes the city; nullptr and `why` when one of them
  // does not come up.
  static std::unique_ptr<WholeLumo> make(const std::string& name, WholeLumoOptions options,
                                         std::string* why);
  ~WholeLumo();

  // Starts lumo and waits until its sources listen; false when it stopped or did not get there
  // within 30 s. Each start is a run of its own, with its own log (log(run)), and its sources on
  // ports picked then: when another process took one first, lumo starts again on other ports.
  bool start();
  // SIGTERM, and the exit status once lumo has ended (-1 when it did not exit normally).
  int stop();
  // Moves the simulated clock to `unix_s`, replacing its file atomically as a simulation does.
  void setClock(std::int64_t unix_s);
  // Waits until the day's refresh of `date` is recorded (refresh_result) or `seconds` passed.
  bool waitForRefresh(const std::string& date, double seconds);

  // One delivery of the fleet recorded at `unix_ms`, into the plain source, or compressed into
  // the gzip source.
  bool send(const lumo::tools::SyntheticFleet& fleet, std::int64_t unix_ms, bool gzip = false);
  // A delivery of the test's own making, as send does.
  bool sendText(const std::string& text, bool gzip = false);
  // The city's vehicles split in two fleets: the first half (plain) and the second (gzip).
  lumo::tools::FleetOptions halfFleet(bool second) const;
  // Plays both half fleets (plain and gzip) from `start_s` to `start_s + seconds`, a delivery of
  // each every `step_s`, the clock moved to each delivery's time; returns the positions sent, or
  // -1 after a delivery that failed.
  long long playHalfFleets(std::int64_t start_s, int seconds, int step_s);

  // Rows of `sql` as text; throws what the database throws.
  std::vector<std::vector<std::string>> query(const std::string& sql);
  // Runs `sql`, a statement without rows (a trigger made or dropped); throws what the database
  // throws.
  void execute(const std::string& sql);
  long long count(const std::string& table);
  // Polls count(table) until it reaches `at_least` or `seconds` passed; returns the last count.
  long long waitForCount(const std::string& table, long long at_least, double seconds);

  // The log of run `run` (0: the first), and its metrics.
  std::string log(int run) const;
  Metrics metrics(int run) const;
  // The logs of run `run`'s attempts whose port another process took, then its log: what lumo said
  // while it started (a wait for a lock) may be in an attempt before the one that ran.
  std::string startLog(int run) const;
  int runs() const { return runs_; }
  // Lines of every run's log holding `text`.
  std::vector<std::string> logLines(const std::string& text) const;
  // Lines of every run's log holding the database's or the broker's password (there must be none).
  std::vector<std::string> linesWithPasswords() const;

  const std::filesystem::path& dataFolder() const { return data_; }
  // The processing element of every operator of the description.
  const std::map<std::string, std::string>& elementOf() const { return element_of_; }
  lumo::messaging::testing::ActiveMqBroker& broker() { return *broker_; }
  lumo::database::testing::PostgresServer* postgres() { return postgres_.get(); }
  const lumo::tools::FleetOptions& fleetOptions() const { return fleet_options_; }
  static constexpr const char* kQueue = "lumo.kyv.routing";

 private:
  WholeLumo() = default;
  enum class Start { kListening, kPortTaken, kFailed };
  // One start on plain_port_ and gzip_port_, logging into `log`.
  Start startOnce(const std::filesystem::path& log);
  // Where the log of an attempt of run `run` whose port was taken is kept.
  std::filesystem::path takenLog(int run, int attempt) const;
  std::string description();
  void writeCity();
  lumo::database::ConnectionPool& pool();

  WholeLumoOptions options_;
  lumo::tools::FleetOptions fleet_options_;
  std::filesystem::path folder_;
  std::filesystem::path data_;
  std::unique_ptr<lumo::messaging::testing::ActiveMqBroker> broker_;
  std::unique_ptr<lumo::database::testing::PostgresServer> postgres_;
  std::unique_ptr<lumo::database::ConnectionPool> pool_;
  std::map<std::string, std::string> element_of_;
  int plain_port_ = 0;
  int gzip_port_ = 0;
  pid_t pid_ = -1;
  int runs_ = 0;
};

// Number of lines of a file (0 when it is missing).
std::size_t lineCount(const std::filesystem::path& file);

}  // namespace lumotest
