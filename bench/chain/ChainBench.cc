// The main job as a whole: lumo runs app/lumo.yaml (its ports, data directory and log moved into a
// scratch folder), two synthetic fleets' SIRI VehicleMonitoring deliveries go in over loopback (the
// first fleet plain into the first source, the second gzip into the second, one delivery per
// connection, one second apart in recorded time), and the vehicle-activity rows land in SQLite.
//
// For 1x, 4x and 16x the records it prints
//  - records/s: records sent / (first byte sent .. last row readable in vehicle_activity);
//  - lumo's CPU per record: user + system time of all lumo's threads over that span, in µs;
//  - lumo's peak resident memory (VmHWM, and the child's maxrss after its exit).
// Each scale runs `--runs` times (default 3): the median and the spread are printed, then one line
// of ratios 16x / 1x so that growth with volume shows, and the largest scale against the targets.
//
//   bench-chain [--vehicles N] [--deliveries D] [--runs R] [--lumo PATH]
// N vehicles per fleet (default 10000); D deliveries per source at 1x (default 2): at 16x with the
// defaults, 2 x 10000 x 32 = 640,000 records. --lumo runs another build's lumo (side-by-side runs
// of two versions of the runtime).
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/testing/Gzip.h"
#include "platform/runtime/testing/Loopback.h"
#include "tools/siri-feed/SyntheticFleet.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
  int vehicles = 10000;
  int deliveries = 2;
  int runs = 3;
  std::string lumo = LUMO_BINARY;
};

struct Figures {
  double records_per_s = 0;
  double cpu_us_per_record = 0;
  double peak_mb = 0;
};

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "bench-chain: %s\n", why.c_str());
  std::exit(1);
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void replaceOnce(std::string& text, const std::string& from, const std::string& to) {
  std::size_t at = text.find(from);
  if (at == std::string::npos) fail("app/lumo.yaml no longer holds '" + from + "'");
  text.replace(at, from.size(), to);
}

// app/lumo.yaml with the sources on `plain` and `gzip`, data and log under the description's
// folder, and without the JMS sink, which needs a broker (the operations-center rows are still
// written).
std::string description(int plain, int gzip) {
  std::string text = readFile(std::string(LUMO_SOURCE_DIR) + "/app/lumo.yaml");
  replaceOnce(text,
              "  - name: kyv-jms-sink\n"
              "    libraries: [kyv-jms-sink]\n"
              "    operators:\n"
              "      - name: KyvXMLJMSSink\n"
              "        kind: KyvXMLJMSSink\n"
              "        constants: {jmsConnectionDocument: jms.yaml, jmsConnection: kyv, jmsAccess: "
              "routing}\n",
              "");
  replaceOnce(text, "  - {from: \"KyvDBSink\", to: \"KyvXMLJMSSink\"}\n", "");
  replaceOnce(text, "port: \"7001\"", "port: \"" + std::to_string(plain) + "\"");
  replaceOnce(text, "port: \"7002\"", "port: \"" + std::to_string(gzip) + "\"");
  replaceOnce(text, "dataDirectory: ../data", "dataDirectory: data");
  replaceOnce(text, "file: ../data/lumo.log", "file: lumo.log");
  return text;
}

// True while something listens on TCP `port` (read from /proc, so no connection is opened).
bool listening(int port) {
  char hex[16];
  std::snprintf(hex, sizeof hex, ":%04X ", port);
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      if (state == "0A" && (local + " ").find(hex) != std::string::npos) return true;
    }
  }
  return false;
}

// User + system time of process `pid` so far, in seconds.
double cpuSeconds(pid_t pid) {
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  std::size_t close = stat.rfind(')');
  std::istringstream fields(stat.substr(close + 2));
  std::string skip;
  for (int i = 3; i < 14; ++i) fields >> skip;  // fields 3..13
  long utime = 0, stime = 0;
  fields >> utime >> stime;
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// VmHWM of process `pid` in MB (10^6 bytes).
double peakMb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) * 1024 / 1e6;
  }
  return 0;
}

// Rows in vehicle_activity: the largest rowid, which needs no scan (rows are only appended).
long long storedRows(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  long long n = 0;
  if (sqlite3_prepare_v2(db, "SELECT max(rowid) FROM vehicle_activity", -1, &stmt, nullptr) ==
          SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    n = sqlite3_column_int64(stmt, 0);
  }
  sqlite3_finalize(stmt);
  return n;
}

std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Figures runOnce(const Options& o, int deliveries) {
  const fs::path dir = fs::temp_directory_path() / ("lumo-chain-bench-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const int plain_port = FLQ::testing::freeLoopbackPort();
  const int gzip_port = FLQ::testing::freeLoopbackPort();
  { std::ofstream(dir / "app.yaml") << description(plain_port, gzip_port); }

  pid_t lumo = fork();
  if (lumo == 0) {
    if (!freopen((dir / "stderr.txt").c_str(), "w", stderr)) _exit(126);
    execl(o.lumo.c_str(), o.lumo.c_str(), "run", (dir / "app.yaml").c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  auto lumoFailed = [&](const std::string& why) {
    kill(lumo, SIGKILL);
    waitpid(lumo, nullptr, 0);
    fail(why + "; lumo's standard error: " + readFile(dir / "stderr.txt"));
  };

  // The compressed deliveries are made before the clock starts; the plain ones while sending.
  const std::int64_t start_ms = nowMs();
  lumo::tools::FleetOptions second;
  second.vehicles = o.vehicles;
  second.first_vehicle = o.vehicles;
  std::vector<std::string> gzipped;
  {
    lumo::tools::SyntheticFleet fleet(second);
    for (int d = 0; d < deliveries; ++d) {
      if (d > 0) fleet.advance(1);
      gzipped.push_back(FLQ::testing::gzipCompress(fleet.delivery(start_ms + 1000 * d)));
    }
  }

  for (int i = 0; !(listening(plain_port) && listening(gzip_port)); ++i) {
    if (i == 400 || waitpid(lumo, nullptr, WNOHANG) == lumo)
      lumoFailed("the sources did not listen");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  const long long expected = 2LL * o.vehicles * deliveries;
  const double cpu_before = cpuSeconds(lumo);
  const Clock::time_point t0 = Clock::now();
  std::thread plain_feed([&] {
    lumo::tools::FleetOptions first;
    first.vehicles = o.vehicles;
    lumo::tools::SyntheticFleet fleet(first);
    for (int d = 0; d < deliveries; ++d) {
      if (d > 0) fleet.advance(1);
      if (!FLQ::testing::sendOverLoopback(plain_port, fleet.delivery(start_ms + 1000 * d))) {
        std::fprintf(stderr, "bench-chain: plain delivery %d not sent\n", d + 1);
      }
    }
  });
  std::thread gzip_feed([&] {
    for (int d = 0; d < deliveries; ++d) {
      if (!FLQ::testing::sendOverLoopback(gzip_port, gzipped[d])) {
        std::fprintf(stderr, "bench-chain: gzip delivery %d not sent\n", d + 1);
      }
    }
  });

  // Rows are counted as they become readable; a stall of 30 s without a new row ends the run.
  const fs::path db_file = dir / "data" / "lumo.sqlite";
  while (!fs::exists(db_file)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    lumoFailed("cannot open " + db_file.string());
  }
  sqlite3_busy_timeout(db, 1000);
  long long stored = 0;
  Clock::time_point last_progress = Clock::now();
  while (stored < expected) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    long long now = storedRows(db);
    if (now != stored) last_progress = Clock::now();
    stored = now;
    if (Clock::now() - last_progress > std::chrono::seconds(30)) {
      plain_feed.join();
      gzip_feed.join();
      lumoFailed("stalled at " + std::to_string(stored) + " of " + std::to_string(expected) +
                 " rows");
    }
  }
  const Clock::time_point t1 = Clock::now();
  const double cpu = cpuSeconds(lumo) - cpu_before;
  double peak = peakMb(lumo);
  sqlite3_close(db);
  plain_feed.join();
  gzip_feed.join();

  kill(lumo, SIGTERM);
  int status = 0;
  rusage usage{};
  wait4(lumo, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fail("lumo ended with status " + std::to_string(status) + ": " + readFile(dir / "stderr.txt"));
  }
  peak = std::max(peak, static_cast<double>(usage.ru_maxrss) * 1024 / 1e6);
  fs::remove_all(dir);

  const double seconds = std::chrono::duration<double>(t1 - t0).count();
  return {static_cast<double>(expected) / seconds, cpu * 1e6 / static_cast<double>(expected), peak};
}

struct Spread {
  double median, min, max;
};

Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    const char* value = i + 1 < argc ? argv[++i] : "";
    if (a == "--vehicles")
      o.vehicles = std::atoi(value);
    else if (a == "--deliveries")
      o.deliveries = std::atoi(value);
    else if (a == "--runs")
      o.runs = std::atoi(value);
    else if (a == "--lumo")
      o.lumo = value;
    else
      return false;
  }
  return o.vehicles > 0 && o.deliveries > 0 && o.runs > 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: bench-chain [--vehicles N] [--deliveries D] [--runs R] [--lumo PATH]\n");
    return 2;
  }
  std::printf(
      "main job (app/lumo.yaml) into SQLite, 2 sources x %d vehicles; median of %d runs "
      "(min..max)\n",
      o.vehicles, o.runs);
  std::vector<std::pair<long long, Figures>> medians;
  for (int scale : {1, 4, 16}) {
    std::vector<double> rate, cpu, peak;
    for (int r = 0; r < o.runs; ++r) {
      Figures f = runOnce(o, o.deliveries * scale);
      rate.push_back(f.records_per_s);
      cpu.push_back(f.cpu_us_per_record);
      peak.push_back(f.peak_mb);
    }
    const long long records = 2LL * o.vehicles * o.deliveries * scale;
    Spread s = spread(rate), c = spread(cpu), p = spread(peak);
    std::printf(
        "%2dx %8lld records: %8.0f records/s (%.0f..%.0f), %5.1f us CPU/record "
        "(%.1f..%.1f), peak %5.0f MB (%.0f..%.0f)\n",
        scale, records, s.median, s.min, s.max, c.median, c.min, c.max, p.median, p.min, p.max);
    std::fflush(stdout);
    medians.push_back({records, {s.median, c.median, p.median}});
  }
  const Figures& small = medians.front().second;
  const Figures& large = medians.back().second;
  std::printf("chain 16x / 1x: records/s %.2fx, CPU per record %.2fx, peak memory %.2fx\n",
              large.records_per_s / small.records_per_s,
              large.cpu_us_per_record / small.cpu_us_per_record, large.peak_mb / small.peak_mb);
  std::printf(
      "chain at %lld records: %.0f records/s (target >= 100000), %.1f us CPU/record "
      "(target <= 15), peak %.0f MB (target < 150)\n",
      medians.back().first, large.records_per_s, large.cpu_us_per_record, large.peak_mb);
  return 0;
}
