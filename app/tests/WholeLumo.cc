/*
 * Runs the whole lumo as a child process in a scratch folder, against a local message broker and
 * either a throwaway PostgreSQL server or the database in the data folder, and reads back what it
 * did. make prepares the folder, broker, optional server, broker connection file, description and
 * the synthetic city's tables. start then rewrites the description with fresh source ports and
 * launches lumo until it listens. Tests drive it with setClock, send and playHalfFleets, and
 * observe it through query, count, the per-run logs and metrics. The database pool is made on
 * first use and dropped after any failed statement, so the next one connects again.
 */
#include "app/tests/WholeLumo.h"

#include <signal.h>
#include <soci/soci.h>
#include <sys/wait.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/runtime/testing/Gzip.h"
#include "platform/runtime/testing/Loopback.h"
#include "platform/testing/ChildProcess.h"
#include "tools/synthetic-city/TimetableRows.h"
#include "tools/synthetic-city/network/SpatialTables.h"

namespace lumotest {
namespace {

namespace fs = std::filesystem;
using lumo::database::testing::PostgresServer;
using lumo::messaging::testing::ActiveMqBroker;

// The variables the description names for the passwords; set in this process, inherited by lumo.
constexpr const char* kDbPasswordVariable = "LUMO_WHOLE_TEST_DB_PASSWORD";
// The schema of every table on PostgreSQL; `public` must stay free of lumo's tables.
constexpr const char* kDbSchema = "lumo";
// make sets this variable before the broker starts, and jms.yaml names only the variable, so the
// value reaches lumo through its inherited environment.
constexpr const char* kBrokerPasswordVariable = "LUMO_WHOLE_TEST_BROKER_PASSWORD";
constexpr const char* kBrokerPassword = "whole-lumo-broker-secret";
// Ports tried before a start counts as failed.
constexpr int kPortAttempts = 5;

// Reads whatever the file holds at this moment, so a log that is still growing gives the text
// written so far.
std::string readText(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The mapping that holds an operator's database settings: its constants, or the mapping they merge
// (<<: *lumoDb in app/lumo.yaml), which every database operator shares. Nothing for an operator
// without them.
std::optional<YAML::Node> databaseSettings(const YAML::Node& constants) {
  // Constants that are absent or a scalar hold no database settings.
  if (!constants.IsMap()) return std::nullopt;
  if (constants["dbBackend"]) return constants;
  const YAML::Node merged = constants["<<"];
  // Returning the node rather than a copy of its values lets description() write through it, since
  // a copied YAML::Node still refers to the same node.
  if (merged && merged.IsMap() && merged["dbBackend"]) return merged;
  return std::nullopt;
}

}  // namespace

// Returns null with the reason in `why` when the broker or the server fails to start; the
// half-built object's destructor then stops whatever did start and removes the folder.
std::unique_ptr<WholeLumo> WholeLumo::make(const std::string& name, WholeLumoOptions options,
                                           std::string* why) {
  std::unique_ptr<WholeLumo> w(new WholeLumo());
  w->options_ = std::move(options);
  w->fleet_options_.lines = w->options_.lines;
  w->fleet_options_.vehicles = w->options_.vehicles;
  w->fleet_options_.out_and_back = w->options_.out_and_back;
  // The process id in the name keeps concurrent runs of the same test from sharing a folder, and
  // remove_all clears what an earlier run of this process left.
  w->folder_ = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
  fs::remove_all(w->folder_);
  w->data_ = w->folder_ / "data";
  fs::create_directories(w->data_);
  ::setenv(kBrokerPasswordVariable, kBrokerPassword, 1);
  // The broker comes first because jms.yaml needs its STOMP port.
  w->broker_ = ActiveMqBroker::start(why, kBrokerPassword, w->options_.persistent_broker);
  if (!w->broker_) return nullptr;
  if (w->options_.backend == "postgresql") {
    w->postgres_ = PostgresServer::start(why);
    if (!w->postgres_) return nullptr;
    ::setenv(kDbPasswordVariable, PostgresServer::kPassword, 1);
  }
  // A zero buffer_messages leaves the bufferMessages key out entirely.
  std::ofstream(w->data_ / "jms.yaml")
      << "connections:\n"
      << "  kyv:\n"
      << "    host: 127.0.0.1\n"
      << "    port: " << w->broker_->stompPort() << "\n"
      << "    login: " << ActiveMqBroker::kUser << "\n"
      << "    passwordEnv: " << kBrokerPasswordVariable << "\n"
      << "    timeouts: {reconnectMaxMs: 1000}\n"
      << (w->options_.buffer_messages == 0
              ? ""
              : "    bufferMessages: " + std::to_string(w->options_.buffer_messages) + "\n")
      << "accesses:\n"
      << "  routing: {destination: queue, name: " << kQueue << "}\n";
  std::ofstream(w->folder_ / "app.yaml") << w->description();  // its sources' ports come at start
  // writeCity goes through pool(), which needs postgres_ already set, so the tables exist before
  // lumo ever starts.
  w->writeCity();
  // The clock file must exist before start, because startOnce passes its path to lumo whenever
  // clock_start_s is set.
  if (w->options_.clock_start_s) w->setClock(*w->options_.clock_start_s);
  return w;
}

void WholeLumo::setClock(std::int64_t unix_s) {
  // Writing a temporary file and renaming it over the clock means lumo never reads a half-written
  // value.
  const fs::path tmp = folder_ / "clock.tmp";
  std::ofstream(tmp) << unix_s << "\n";
  fs::rename(tmp, folder_ / "clock");
}

WholeLumo::~WholeLumo() {
  // SIGKILL followed by waitpid, so no zombie is left behind.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // The pool is dropped before the server, so its connection closes while the server is still up.
  pool_.reset();
  postgres_.reset();
  broker_.reset();
  // Setting LUMO_KEEP_TEST_FOLDER keeps the folder and its logs for inspection.
  if (!::getenv("LUMO_KEEP_TEST_FOLDER")) fs::remove_all(folder_);
}

// app/lumo.yaml with: data and log in the scratch folder, the sources on free ports, the database
// settings of every database operator pointed at the test's database, and options_.settings.
std::string WholeLumo::description() {
  YAML::Node app = YAML::LoadFile(std::string(LUMO_SOURCE_DIR) + "/app/lumo.yaml");
  app["dataDirectory"] = "data";
  app["log"].remove("file");
  const bool pg = postgres_ != nullptr;
  for (auto pe : app["processingElements"]) {
    for (auto op : pe["operators"]) {
      const std::string op_name = op["name"].as<std::string>();
      // element_of_ maps each operator to its processing element and is refilled on every call.
      element_of_[op_name] = pe["name"].as<std::string>();
      YAML::Node c = op["constants"];
      const std::string kind = op["kind"].as<std::string>();
      if (kind == "siriHandler::SiriSrc1") c["port"] = std::to_string(plain_port_);
      if (kind == "siriHandler::SiriSrc2") c["port"] = std::to_string(gzip_port_);
      std::optional<YAML::Node> db = databaseSettings(c);
      if (db && pg) {
        (*db)["dbBackend"] = "postgresql";
        (*db)["dbPasswordEnv"] = kDbPasswordVariable;
        (*db)["dbHost"] = "127.0.0.1";
        (*db)["dbPort"] = postgres_->portText();
        (*db)["dbName"] = PostgresServer::kDatabase;
        (*db)["dbSchema"] = kDbSchema;
        (*db)["dbUser"] = PostgresServer::kUser;
        (*db)["dbPassword"] = "";
      }
      auto changed = options_.settings.find(op_name);
      if (changed != options_.settings.end()) {
        // The test's own settings are applied last, so they override the ports and database
        // settings set above.
        for (const auto& [key, value] : changed->second) c[key] = value;
      }
    }
  }
  YAML::Emitter out;
  out << app;
  return out.c_str();
}

// A pool of one connection, pointed at the same database lumo's description names.
lumo::database::ConnectionPool& WholeLumo::pool() {
  if (!pool_) {
    lumo::database::ConnectionUrl url;
    lumo::database::DataSourceOptions source;
    source.data_directory = data_.string();
    url.database = "lumo";
    if (postgres_) {
      source.backend = "postgresql";
      url.host = "127.0.0.1";
      url.port = postgres_->portText();
      url.database = PostgresServer::kDatabase;
      url.schema = kDbSchema;
      source.user = PostgresServer::kUser;
      source.password = lumo::database::Secret(PostgresServer::kPassword);
    }
    pool_ = std::make_unique<lumo::database::ConnectionPool>(
        lumo::database::DataSource::resolve(url, source), 1);
  }
  return *pool_;
}

void WholeLumo::writeCity() {
  const lumo::tools::SyntheticFleet fleet(fleet_options_);
  const auto network = lumo::tools::SyntheticNetwork::onFleet(fleet, fleet_options_, {});
  auto lease = pool().acquire();
  lumo::tools::writeSpatialTables(lease.connection(), network);
  // Each day gets its own timetable starting at its own start_s, with the same journeys per
  // vehicle.
  for (const auto& [date, start_s] : options_.days) {
    lumo::tools::TimetableOptions t;
    t.date = date;
    t.start_unix_s = start_s;
    t.journeys_per_vehicle = options_.journeys_per_vehicle;
    lumo::tools::writeTimetable(lease.connection(), date,
                                lumo::tools::makeTimetable(fleet, fleet_options_, network, t));
  }
}

bool WholeLumo::start() {
  // runs_ is incremented before any attempt, so this start's log is lumo-N and logLines reads runs
  // 0 to runs_-1.
  const fs::path log = folder_ / ("lumo-" + std::to_string(runs_) + ".log");
  ++runs_;
  // Another process may take a free port before lumo's sources bind it: then other ones. What
  // the attempt said is kept (startLog): it may have waited for a lock first.
  for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
    plain_port_ = lumo::testing::freeLoopbackPort();
    // The loop repeats until the two sources get different ports.
    do {
      gzip_port_ = lumo::testing::freeLoopbackPort();
    } while (gzip_port_ == plain_port_);
    std::ofstream(folder_ / "app.yaml") << description();
    fs::remove(log);
    const Start started = startOnce(log);
    // Any outcome other than a taken port ends the start without another attempt.
    if (started != Start::kPortTaken) return started == Start::kListening;
    // The failed attempt's log is kept under a port-taken name so that startLog can still show it.
    fs::rename(log, takenLog(runs_ - 1, attempt));
  }
  // Five taken ports in a row count as a failed start.
  return false;
}

fs::path WholeLumo::takenLog(int run, int attempt) const {
  return folder_ /
         ("lumo-" + std::to_string(run) + ".port-taken-" + std::to_string(attempt) + ".log");
}

WholeLumo::Start WholeLumo::startOnce(const fs::path& log) {
  std::vector<std::string> argv = {LUMO_BINARY, "run"};
  if (options_.clock_start_s) {
    argv.push_back("--clock-file");
    argv.push_back((folder_ / "clock").string());
  }
  argv.push_back((folder_ / "app.yaml").string());
  lumo::testing::ChildOptions child;
  child.log_path = log.string();
  child.dies_with_parent = true;
  pid_ = lumo::testing::startChild(argv, child);
  if (pid_ <= 0) return Start::kFailed;
  // Ready once lumo itself listens on both ports (a connect could reach another process).
  for (int i = 0; i < 600; ++i) {
    // listensOn checks by pid, so a port some other process holds does not count as ready.
    if (lumo::testing::listensOn(pid_, plain_port_) && lumo::testing::listensOn(pid_, gzip_port_)) {
      return Start::kListening;
    }
    // WNOHANG reaps an ended child without blocking; the log is checked after this, so an ended
    // child's final lines are still read.
    const bool ended = ::waitpid(pid_, nullptr, WNOHANG) == pid_;
    if (readText(log).find("Address already in use") != std::string::npos) {
      if (!ended) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
      }
      // The port-taken case kills and reaps a child that is still running and clears pid_ so stop
      // and the destructor leave it alone.
      pid_ = -1;
      return Start::kPortTaken;
    }
    if (ended) {
      pid_ = -1;
      return Start::kFailed;
    }
    sleepMs(50);
  }
  // On time-out pid_ is still set, so the destructor kills the child.
  return Start::kFailed;
}

int WholeLumo::stop() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  // An end by a signal gives -1, which a test expecting 0 reports as a failure.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool WholeLumo::waitForRefresh(const std::string& date, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  do {
    try {
      auto rows = query("SELECT COUNT(*) FROM refresh_result WHERE date = '" + date + "'");
      // A count of "0" means the date has not been refreshed yet, so polling continues.
      if (!rows.empty() && rows[0][0] != "0") return true;
    } catch (const std::exception&) {
      // Tables that do not exist yet make the query throw; the error is swallowed and polling
      // continues.
      pool_.reset();  // the tables may not exist yet
    }
    sleepMs(100);
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

bool WholeLumo::send(const lumo::tools::SyntheticFleet& fleet, std::int64_t unix_ms, bool gzip) {
  return sendText(fleet.delivery(unix_ms), gzip);
}

bool WholeLumo::sendText(const std::string& text, bool gzip) {
  return gzip ? FLQ::testing::sendOverLoopback(gzip_port_, FLQ::testing::gzipCompress(text), 100)
              : FLQ::testing::sendOverLoopback(plain_port_, text, 100);
}

lumo::tools::FleetOptions WholeLumo::halfFleet(bool second) const {
  lumo::tools::FleetOptions half = fleet_options_;
  // With 5 vehicles, the first half gets 2 and the second gets first_vehicle 2 with 3 vehicles, so
  // an odd vehicle goes to the second.
  half.vehicles = fleet_options_.vehicles / 2;
  if (second) {
    half.first_vehicle = half.vehicles;
    half.vehicles = fleet_options_.vehicles - half.vehicles;
  }
  return half;
}

long long WholeLumo::playHalfFleets(std::int64_t start_s, int seconds, int step_s) {
  std::vector<lumo::tools::SyntheticFleet> fleets;
  // The first half, built with false, is sent plain; the second, built with true, is sent gzipped,
  // which matches f == 1 below.
  for (bool gzip : {false, true}) fleets.emplace_back(halfFleet(gzip));
  long long positions = 0;
  // The end is inclusive: seconds 10 with step_s 5 sends at start_s, +5 and +10.
  for (std::int64_t t = start_s; t <= start_s + seconds; t += step_s) {
    setClock(t);
    for (std::size_t f = 0; f < fleets.size(); ++f) {
      // One failed send abandons the run and returns -1 rather than a partial count.
      if (!send(fleets[f], t * 1000, f == 1)) return -1;
      positions += static_cast<long long>(fleets[f].vehicles().size());
      fleets[f].advance(step_s);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  return positions;
}

std::vector<std::vector<std::string>> WholeLumo::query(const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  try {
    auto lease = pool().acquire();
    // Each value comes back as text: NULL becomes an empty string, indistinguishable from empty
    // text, and an unlisted type becomes "?".
    soci::rowset<soci::row> rs = (lease->prepare << sql);
    for (const soci::row& r : rs) {
      std::vector<std::string> row;
      for (std::size_t c = 0; c < r.size(); ++c) {
        if (r.get_indicator(c) == soci::i_null) {
          row.emplace_back();
          continue;
        }
        switch (r.get_properties(c).get_data_type()) {
          case soci::dt_string:
            row.push_back(r.get<std::string>(c));
            break;
          case soci::dt_double:
            row.push_back(std::to_string(r.get<double>(c)));
            break;
          case soci::dt_integer:
            row.push_back(std::to_string(r.get<int>(c)));
            break;
          case soci::dt_long_long:
            row.push_back(std::to_string(r.get<long long>(c)));
            break;
          case soci::dt_unsigned_long_long:
            row.push_back(std::to_string(r.get<unsigned long long>(c)));
            break;
          default:
            row.emplace_back("?");
        }
      }
      rows.push_back(std::move(row));
    }
  } catch (...) {
    // The exception is rethrown after the reset, so callers still see the failure.
    pool_.reset();  // a restarted server: the next query connects again
    throw;
  }
  return rows;
}

void WholeLumo::execute(const std::string& sql) {
  try {
    auto lease = pool().acquire();
    lease->once << sql;
  } catch (...) {
    pool_.reset();
    throw;
  }
}

long long WholeLumo::count(const std::string& table) {
  return std::stoll(query("SELECT COUNT(*) FROM " + table)[0][0]);
}

// Returns the last count even if it is below at_least, or -1 if the table was never readable, so
// callers compare the result themselves.
long long WholeLumo::waitForCount(const std::string& table, long long at_least, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  long long n = -1;
  for (;;) {
    try {
      n = count(table);
    } catch (const std::exception&) {
      n = -1;
    }
    if (n >= at_least || std::chrono::steady_clock::now() >= until) return n;
    sleepMs(100);
  }
}

std::string WholeLumo::log(int run) const {
  return readText(folder_ / ("lumo-" + std::to_string(run) + ".log"));
}

std::string WholeLumo::startLog(int run) const {
  std::string text;
  for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
    if (fs::exists(takenLog(run, attempt))) text += readText(takenLog(run, attempt));
  }
  // The taken attempts' logs come first, in attempt order, then the final log.
  return text + log(run);
}

Metrics WholeLumo::metrics(int run) const {
  // "... operator NAME metrics: a=1, b=2"
  static const std::regex line(R"(operator (.+) metrics: (.*)$)");
  static const std::regex pair(R"(([A-Za-z0-9_]+)=(-?[0-9]+))");
  Metrics m;
  std::istringstream in(log(run));
  for (std::string text; std::getline(in, text);) {
    std::smatch match;
    if (!std::regex_search(text, match, line)) continue;
    const std::string op = match[1];
    const std::string values = match[2];
    for (std::sregex_iterator it(values.begin(), values.end(), pair), end; it != end; ++it) {
      // A later line for the same operator and key overwrites the earlier value, so the last
      // report wins.
      m[op][(*it)[1]] = std::stoll((*it)[2]);
    }
  }
  return m;
}

std::vector<std::string> WholeLumo::logLines(const std::string& text) const {
  std::vector<std::string> lines;
  // Only each run's final log is read; logs of attempts whose port was taken are left out.
  for (int run = 0; run < runs_; ++run) {
    std::istringstream in(log(run));
    for (std::string l; std::getline(in, l);) {
      if (l.find(text) != std::string::npos) lines.push_back(l);
    }
  }
  return lines;
}

std::size_t lineCount(const fs::path& file) {
  std::ifstream in(file);
  std::size_t n = 0;
  // A last line without a newline still counts.
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

std::vector<std::string> WholeLumo::linesWithPasswords() const {
  std::vector<std::string> lines = logLines(kBrokerPassword);
  // A line containing both passwords appears twice.
  for (std::string& l : logLines(PostgresServer::kPassword)) lines.push_back(std::move(l));
  return lines;
}

}  // namespace lumotest
