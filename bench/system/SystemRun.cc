/*
 * Stands up one benchmark system and measures it. The constructor makes a scratch folder under
 * /tmp and hands over to start(), which brings up the database, writes the city, and for the whole
 * application also starts the broker and the routing consumer. It then writes app.yaml, forks lumo
 * and polls until it is ready. Afterwards rows(), newForecasts() and the /proc readers sample the
 * live child through the one-connection pool in reader_ and its pid in lumo_. stop() or the
 * destructor ends the child, and every path that gives up on it resets lumo_ to -1.
 */
#include "bench/system/SystemRun.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <soci/soci.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "bench/system/FleetCity.h"
#include "platform/database/ConnectionPool.h"
#include "platform/database/ConnectionUrl.h"
#include "platform/database/DataSource.h"
#include "platform/database/testing/PostgresServer.h"
#include "platform/messaging/testing/ActiveMqBroker.h"
#include "platform/runtime/testing/Loopback.h"

namespace lumobench {
namespace {

namespace fs = std::filesystem;
using lumo::database::testing::PostgresServer;
using lumo::messaging::testing::ActiveMqBroker;
using Clock = std::chrono::steady_clock;

// lumo reads the PostgreSQL password from this variable (dbPasswordEnv); the bench sets it.
constexpr const char* kDbPasswordEnv = "LUMO_BENCH_DB_PASSWORD";
constexpr const char* kBrokerPasswordEnv = "LUMO_BENCH_BROKER_PASSWORD";
constexpr int kStopSeconds = 90;
constexpr const char* kRoutingQueue = "lumo.kyv.routing";

// A missing file gives an empty string, which fail() takes to mean there is no standard error to
// quote.
std::string readFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Keeps the last `bytes` characters behind "...", so a 2500-byte text with bytes 2000 becomes
// "..." plus its final 2000 bytes.
std::string tail(const std::string& text, std::size_t bytes) {
  return text.size() <= bytes ? text : "..." + text.substr(text.size() - bytes);
}

// True while something listens on TCP `port` (read from /proc, so no connection is opened).
bool listening(int port) {
  // Port 8080 becomes ":1F90 ", which is how the kernel's tables write a local address's port in
  // hex.
  char hex[16];
  std::snprintf(hex, sizeof hex, ":%04X ", port);
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      // State 0A is the listening state in the kernel's TCP tables. Appending a space to the local
      // address lets the leading colon and trailing space match the whole port only, so port 80
      // ":0050 " cannot match inside another field.
      if (state == "0A" && (local + " ").find(hex) != std::string::npos) return true;
    }
  }
  return false;
}

// max(id) of an empty table is NULL, and the indicator turns that into 0. The table name is pasted
// into the SQL, so it must come from this file's fixed names.
long long maxId(soci::session& s, const std::string& table) {
  long long id = 0;
  soci::indicator ind = soci::i_null;
  s << "SELECT max(id) FROM " + table, soci::into(id, ind);
  return ind == soci::i_ok ? id : 0;
}

// Matches `key` only as a line prefix and returns the rest, such as "   123456 kB". A process that
// has gone, or a missing key, gives an empty string.
std::string statusField(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
  }
  return "";
}

}  // namespace

SystemRun::SystemRun(const SystemOptions& options) : options_(options) {
  // mkdtemp replaces the X's in place, so the buffer must be writable and is then read back as the
  // folder's name.
  char tmpl[] = "/tmp/lumo-system-bench-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("cannot make a scratch folder under /tmp");
  dir_ = tmpl;
  // A failed start runs no destructor: the folder goes here.
  try {
    start();
  } catch (...) {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
    throw;
  }
}

void SystemRun::start() {
  const SystemOptions& options = options_;
  const fs::path dir(dir_);
  fs::create_directories(dir / "data");

  DescriptionOptions d;
  d.scope = options.scope;
  d.backend = options.backend;
  d.eta_update_interval_s = options.eta_update_interval_s;
  d.beacon_period_s = options.beacon_period_s;
  lumo::database::ConnectionUrl url;
  url.database = "lumo";
  lumo::database::DataSourceOptions source;
  source.backend = options.backend;
  source.data_directory = (dir / "data").string();
  if (options.backend == "postgresql") {
    std::string why;
    // The PostgreSQL branch also exports the password, so the forked lumo inherits it through
    // kDbPasswordEnv.
    postgres_ = PostgresServer::start(&why);
    if (!postgres_) fail("PostgreSQL did not start: " + why);
    d.db_port = postgres_->port();
    d.db_password_env = kDbPasswordEnv;
    setenv(kDbPasswordEnv, PostgresServer::kPassword, 1);
    url.host = "127.0.0.1";
    url.port = postgres_->portText();
    url.schema = "lumo";
    source.user = PostgresServer::kUser;
    source.password = lumo::database::Secret(PostgresServer::kPassword);
  }
  // The pool must exist before writeCity(), which writes the city through it, and it stays open to
  // read the tables while lumo runs.
  reader_ = std::make_unique<lumo::database::ConnectionPool>(
      lumo::database::DataSource::resolve(url, source), 1);
  writeCity();

  if (options.scope == Scope::kWholeApplication) {
    std::string why;
    // The broker must be running before jms.yaml is written, because that file carries its STOMP
    // port. The password is exported under the name the file points lumo to.
    broker_ = ActiveMqBroker::start(&why, ActiveMqBroker::kPassword);
    if (!broker_) fail("the broker did not start: " + why);
    setenv(kBrokerPasswordEnv, ActiveMqBroker::kPassword, 1);
    std::ofstream(dir / "data" / "jms.yaml")
        << "connections:\n  kyv:\n    host: 127.0.0.1\n    port: " << broker_->stompPort()
        << "\n    login: " << ActiveMqBroker::kUser << "\n    passwordEnv: " << kBrokerPasswordEnv
        << "\naccesses:\n  routing: {destination: queue, name: " << kRoutingQueue << "}\n";
    lumo::messaging::StompOptions consumer;
    consumer.port = broker_->stompPort();
    consumer.login = ActiveMqBroker::kUser;
    consumer.passcode = ActiveMqBroker::kPassword;
    consumer.destination = std::string("/queue/") + kRoutingQueue;
    routing_feed_ = std::make_unique<RoutingFeedMeter>(consumer);
  }
  // Both ports are chosen here and written into the description, and the readiness loop below
  // waits on the same two.
  plain_port_ = FLQ::testing::freeLoopbackPort();
  gzip_port_ = FLQ::testing::freeLoopbackPort();
  d.plain_port = plain_port_;
  d.gzip_port = gzip_port_;
  std::ofstream(dir / "app.yaml") << appDescription(options.app_yaml, d);

  const Clock::time_point t0 = Clock::now();
  lumo_ = fork();
  if (lumo_ == 0) {
    // In the child only _exit is used, so the parent's destructors and atexit handlers never run
    // twice. 126 means the redirection failed, and 127 means execl returned. Standard error goes
    // to stderr.txt so that fail() can quote it.
    if (!freopen((dir / "stderr.txt").c_str(), "w", stderr)) _exit(126);
    if (!freopen("/dev/null", "w", stdout)) _exit(126);
    const std::string app = (dir / "app.yaml").string();
    if (options.clock_file.empty()) {
      execl(options.lumo.c_str(), options.lumo.c_str(), "run", app.c_str(),
            static_cast<char*>(nullptr));
    } else {
      execl(options.lumo.c_str(), options.lumo.c_str(), "run", app.c_str(), "--clock-file",
            options.clock_file.c_str(), static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  // Ready once both sources listen and the day's refresh is stored.
  for (;;) {
    // Throws at once if lumo has exited, instead of waiting out the ten minutes.
    checkRunning();
    if (listening(plain_port_) && listening(gzip_port_)) {
      int refreshed = 0;
      *reader_->acquire() << "SELECT count(*) FROM refresh_result", soci::into(refreshed);
      if (refreshed > 0) break;
    }
    if (Clock::now() - t0 > std::chrono::minutes(10)) {
      fail("the day's refresh was not stored within 10 minutes");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The time counts from just before the fork until readiness, including the polling granularity
  // of 100 ms.
  start_s_ = std::chrono::duration<double>(Clock::now() - t0).count();
}

// The city's timetable starts now (or at the given start), so that the fleet, driving on from
// there, keeps to it.
void SystemRun::writeCity() {
  // Without an explicit start the timetable begins at the current wall-clock second. The date
  // passed on is that second's UTC calendar day.
  epoch_unix_s_ = options_.epoch_unix_s > 0 ? options_.epoch_unix_s
                                            : static_cast<std::int64_t>(std::time(nullptr));
  char date[16];
  std::tm tm{};
  const std::time_t t = static_cast<std::time_t>(epoch_unix_s_);
  gmtime_r(&t, &tm);
  std::strftime(date, sizeof date, "%Y-%m-%d", &tm);
  CityOptions city;
  city.vehicles = options_.vehicles;
  city.lines = options_.lines;
  city.date = date;
  city.start_unix_s = epoch_unix_s_;
  city.journeys_per_vehicle = options_.journeys_per_vehicle;
  writeFleetCity(reader_->acquire().connection(), city);
}

SystemRun::~SystemRun() {
  // The child is killed and reaped first, so it is no longer using the database or broker when
  // those are torn down. reader_ goes before postgres_ because its connections point at that
  // server.
  if (lumo_ > 0) {
    kill(lumo_, SIGKILL);
    waitpid(lumo_, nullptr, 0);
  }
  reader_.reset();
  postgres_.reset();
  routing_feed_.reset();
  broker_.reset();
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

void SystemRun::fail(const std::string& why) {
  // The file is read before the kill, so it holds whatever lumo wrote up to its failure. Only the
  // last 2000 bytes are quoted.
  std::string err = readFile(fs::path(dir_) / "stderr.txt");
  if (lumo_ > 0) {
    kill(lumo_, SIGKILL);
    waitpid(lumo_, nullptr, 0);
    // Resetting lumo_ keeps the destructor and later calls from signalling or waiting on a pid
    // already reaped.
    lumo_ = -1;
  }
  throw std::runtime_error(why + (err.empty() ? "" : "; lumo's standard error: " + tail(err, 2000)));
}

void SystemRun::checkRunning() {
  int status = 0;
  // With WNOHANG, waitpid returns the pid only once the child has ended, and that call also reaps
  // it. Its raw status is put into the message.
  if (lumo_ > 0 && waitpid(lumo_, &status, WNOHANG) == lumo_) {
    lumo_ = -1;
    fail("lumo stopped by itself (status " + std::to_string(status) + ")");
  }
}

Rows SystemRun::rows() {
  auto lease = reader_->acquire();
  Rows r;
  r.vehicle_activity = maxId(*lease, "vehicle_activity");
  r.projected = maxId(*lease, "projected_activity");
  if (options_.scope == Scope::kWholeApplication) {
    soci::indicator ind = soci::i_null;
    long long id = 0;
    long long time = 0;
    soci::indicator time_ind = soci::i_null;
    *lease << "SELECT id, time FROM eta_forecast ORDER BY id DESC LIMIT 1", soci::into(id, ind),
        soci::into(time, time_ind);
    // got_data() is false when eta_forecast is empty, and then forecasts and the newest time stay
    // 0.
    if (lease->got_data() && ind == soci::i_ok) {
      r.forecasts = id;
      r.newest_forecast_position_ns = time;
    }
    r.kyv = maxId(*lease, "kyv_forecast");
    r.routing = maxId(*lease, "kyv_routing_message");
  }
  return r;
}

std::vector<ForecastSeen> SystemRun::newForecasts() {
  auto lease = reader_->acquire();
  std::vector<ForecastSeen> seen;
  // The first call only records the current largest id as a baseline and returns nothing. Later
  // calls return rows with a larger id.
  if (forecasts_seen_ < 0) {
    forecasts_seen_ = maxId(*lease, "eta_forecast");
    return seen;
  }
  // Bulk reads into typed vectors: SQLite reports its integer primary key as a narrower type
  // than BIGINT, which a typed row would refuse.
  for (;;) {
    // SOCI shrinks each vector to the rows fetched. With 12000 new rows the loop reads 5000, 5000
    // and then 2000, and stops on the short page.
    std::vector<long long> ids(5000), times(5000), forecast_times(5000);
    *lease << "SELECT id, time, forecasttime FROM eta_forecast WHERE id > :last ORDER BY id"
              " LIMIT 5000",
        soci::use(forecasts_seen_), soci::into(ids), soci::into(times), soci::into(forecast_times);
    for (std::size_t i = 0; i < ids.size(); ++i) seen.push_back({times[i], forecast_times[i]});
    // Advancing the baseline to the last id read means the next page, and the next call, start
    // after it.
    if (!ids.empty()) forecasts_seen_ = ids.back();
    if (ids.size() < 5000) break;
  }
  return seen;
}

double SystemRun::residentMb() const {
  // VmRSS is in kB. 123456 kB times 1024 divided by 10^6 gives about 126.4 MB, and an absent field
  // gives 0.
  return std::atof(statusField(lumo_, "VmRSS:").c_str()) * 1024 / 1e6;
}

double SystemRun::peakResidentMb() const {
  return std::atof(statusField(lumo_, "VmHWM:").c_str()) * 1024 / 1e6;
}

double SystemRun::cpuSeconds() const {
  std::string stat = readFile("/proc/" + std::to_string(lumo_) + "/stat");
  // The command name in parentheses can itself contain ')' or spaces, so the search starts after
  // the last ')'. Two characters on is field 3.
  std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string skip;
  // After skipping fields 3 to 13, the next two are utime and stime in clock ticks, divided by
  // ticks per second.
  for (int i = 3; i < 14; ++i) fields >> skip;  // fields 3..13
  long utime = 0, stime = 0;
  fields >> utime >> stime;
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::vector<std::string> SystemRun::stop() {
  // If lumo has already stopped on its own, this throws here instead of signalling a reaped pid.
  checkRunning();
  kill(lumo_, SIGTERM);
  // lumo writes what it accepted before it ends, so a run that ended with a backlog takes a while.
  int status = 0;
  bool ended = false;
  // Polls every 50 ms, up to 1800 times for the 90 s limit.
  for (int waited_ms = 0; waited_ms < kStopSeconds * 1000; waited_ms += 50) {
    if (waitpid(lumo_, &status, WNOHANG) == lumo_) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!ended) {
    kill(lumo_, SIGKILL);
    waitpid(lumo_, nullptr, 0);
    lumo_ = -1;
    // A timeout is reported as the only returned line rather than thrown, so the caller still gets
    // a result.
    return {"lumo did not end within " + std::to_string(kStopSeconds) +
            " s of SIGTERM (killed, its backlog unwritten)"};
  }
  lumo_ = -1;
  // Any end other than exit status 0, including death by a signal, throws through fail().
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fail("lumo ended with status " + std::to_string(status) + " after SIGTERM");
  }
  std::vector<std::string> metrics;
  // Reads lumo.log from the scratch folder and keeps only the lines containing " metrics: ".
  std::ifstream log(fs::path(dir_) / "lumo.log");
  for (std::string line; std::getline(log, line);) {
    if (line.find(" metrics: ") != std::string::npos) metrics.push_back(line);
  }
  return metrics;
}

}  // namespace lumobench
