/*
 * Reads the play options, builds the service simulation, and runs one simulated clock over its
 * days, tick by tick. Each tick of play() advances the clock and writes the clock file. It then
 * gathers the day's reports now due through the `next` index, turns them into one or two SIRI
 * deliveries with reportDelivery(), and sends them through deliver(), which remembers the ports
 * that have already taken one. When the clock reaches a day's close, writeTruth() appends that day
 * and day_ moves on, while showProgress() reports after every tick, throttled. The constructor
 * splits the fleet between plain and gzip before play() runs.
 */
#include "tools/siri-feed/ServicePlayer.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <fstream>
#include <set>
#include <thread>
#include <tuple>

#include "platform/runtime/testing/Gzip.h"
#include "tools/service-day/GroundTruth.h"
#include "tools/siri-feed/ClockFile.h"
#include "tools/siri-feed/ReportDelivery.h"
#include "tools/siri-feed/TcpDelivery.h"

namespace lumo::tools {
namespace {

using serviceday::VehicleReport;

// Same rule as in replay: the whole text must be a number within [low, high].
bool readNumber(const std::string& text, double low, double high, double& out) {
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return !text.empty() && end != nullptr && *end == '\0' && out >= low && out <= high;
}

// The floor drops the fraction, and the time is formatted as UTC through gmtime_r.
std::string clockText(double unix_s) {
  const std::time_t t = static_cast<std::time_t>(std::floor(unix_s));
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

}  // namespace

bool parsePlayOptions(const std::vector<std::string>& args, PlayOptions& o, std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    // The service-day options are tried first for each argument; kNotMine falls through to the
    // player's own options below.
    switch (serviceday::parseServiceDayOption(args, i, o.service, error)) {
      case serviceday::OptionParse::kTaken:
        continue;
      case serviceday::OptionParse::kBad:
        return false;
      case serviceday::OptionParse::kNotMine:
        // Leaves the switch only, not the loop.
        break;
    }
    const std::string& name = args[i];
    if (i + 1 >= args.size()) {
      error = "unknown option or missing value: " + name;
      return false;
    }
    const std::string& value = args[++i];
    double n = 0;
    bool ok = true;
    if (name == "--host") {
      o.host = value;
    } else if (name == "--port" || name == "--gzip-port") {
      ok = readNumber(value, 1, 65535, n) && n == std::floor(n);
      (name == "--port" ? o.port : o.gzip_port) = static_cast<int>(n);
    } else if (name == "--speedup") {
      // Unlike in replay, speeds start at 1, because the clock has to move to reach each day's
      // close.
      ok = readNumber(value, 1, 1e7, o.speedup);
    } else if (name == "--night-speedup") {
      ok = readNumber(value, 1, 1e8, o.night_speedup);
    } else if (name == "--tick-ms") {
      ok = readNumber(value, 1, 10000, n) && n == std::floor(n);
      o.tick_ms = static_cast<int>(n);
    } else if (name == "--clock-file") {
      o.clock_file = value;
    } else if (name == "--truth") {
      o.truth_file = value;
    } else if (name == "--connect-wait-s") {
      ok = readNumber(value, 0, 3600, o.connect_wait_s);
    } else {
      error = "unknown option: " + name;
      return false;
    }
    if (!ok) {
      error = "bad value for " + name + ": '" + value + "'";
      return false;
    }
  }
  // gzip_port defaults to 0 and --port is at least 1, so this fires only when both are given the
  // same number.
  if (o.gzip_port == o.port) {
    error = "--gzip-port must differ from --port";
    return false;
  }
  return true;
}

const char* playUsage() {
  return "usage: siri-feed play [options]\n"
         "  --host H                        host of the SIRI sources (127.0.0.1)\n"
         "  --port P                        plain source: every vehicle, or every other one "
         "(7001)\n"
         "  --gzip-port P2                  gzip source for the other half of the fleet (none)\n"
         "  --speedup X                     simulated seconds per real second by day (5000)\n"
         "  --night-speedup X               the same between service days (20000)\n"
         "  --tick-ms T                     real milliseconds between deliveries (20)\n"
         "  --clock-file PATH               simulated time, replaced every tick (none)\n"
         "  --truth FILE                    ground truth CSV, appended day by day (none)\n"
         "  --connect-wait-s S              wait for a source to listen at first (30)\n";
}

ServicePlayer::ServicePlayer(const PlayOptions& options, std::FILE* progress)
    : options_(options), progress_(progress), simulation_(options.service) {
  // The set holds each vehicle once, in ascending order.
  std::set<int> vehicles;
  for (const auto& day : simulation_.days()) {
    for (const auto& j : day.timetable.journeys) vehicles.insert(j.vehicle);
  }
  bool zip = false;
  // Every second vehicle from the second on is zipped: vehicles 3, 5, 8, 9 put 5 and 9 in zipped_,
  // whether or not a gzip port is set.
  for (int v : vehicles) {
    if (zip) zipped_.insert(v);
    zip = !zip;
  }
}

std::string ServicePlayer::deliver(int port, bool gzip, const std::string& xml) {
  const std::string bytes = gzip ? FLQ::testing::gzipCompress(xml) : xml;
  // A port's first delivery waits for a listener, and the port counts as first until a delivery to
  // it succeeds.
  const bool first =
      std::find(delivered_to_.begin(), delivered_to_.end(), port) == delivered_to_.end();
  const DeliveryResult r =
      sendDeliveryWhenListening(options_.host, port, bytes, first ? options_.connect_wait_s : 0);
  if (!r.why.empty()) {
    return "delivery to " + options_.host + " port " + std::to_string(port) + " failed: " + r.why;
  }
  if (first) delivered_to_.push_back(port);
  ++deliveries_;
  return {};
}

std::string ServicePlayer::writeTruth(std::size_t day) {
  if (options_.truth_file.empty()) return {};
  // Day 0 starts the file afresh with the header and later days append, so days must be written in
  // order.
  std::ofstream out(options_.truth_file, day == 0 ? std::ios::trunc : std::ios::app);
  if (day == 0) serviceday::writeGroundTruthHeader(out);
  const serviceday::SimulatedDay& d = simulation_.days()[day];
  serviceday::writeGroundTruth(out, simulation_.city(), d.timetable, d.run);
  out.flush();
  // Checking the stream state after the flush also catches a file that did not open.
  return out ? std::string() : "cannot write the ground truth to " + options_.truth_file;
}

void ServicePlayer::showProgress(double now_s, double real_s, bool last) {
  if (progress_ == nullptr) return;
  // Throttled to 0.1 s of real time on a terminal and 5 s otherwise. The last line always prints,
  // and last_progress_real_s_ starting at -1e9 lets the first one print too.
  const bool terminal = isatty(fileno(progress_)) != 0;
  if (!last && real_s - last_progress_real_s_ < (terminal ? 0.1 : 5.0)) return;
  last_progress_real_s_ = real_s;
  const std::size_t days = simulation_.days().size();
  // day_ equals the day count once the last day is done, hence the min() on day_ + 1.
  std::fprintf(progress_,
               "%ssiri-feed play: day %zu/%zu, %s UTC, %zu positions sent, %.1f s real%s",
               terminal ? "\r" : "", std::min(day_ + 1, days), days, clockText(now_s).c_str(),
               positions_, real_s, terminal && !last ? "" : "\n");
  std::fflush(progress_);
}

// Simulated time T runs over the days' windows [first - lead, last + quiet] at the day speed and
// between them at the night speed; the reports of each tick are those in (previous T, T].
std::string ServicePlayer::play() {
  const auto& days = simulation_.days();
  std::vector<double> open_s, close_s;
  for (const auto& d : days) {
    // Each day needs at least one report, since front() and back() give its window; the window
    // opens on a whole second.
    open_s.push_back(std::floor(d.reports.front().time_s - options_.lead_s));
    close_s.push_back(d.reports.back().time_s + options_.quiet_s);
  }
  double now_s = open_s.front();
  auto write_clock = [&](double t) {
    return options_.clock_file.empty() ? std::string() : writeClockFile(options_.clock_file, t);
  };
  if (std::string why = write_clock(now_s); !why.empty()) return why;

  const auto tick = std::chrono::milliseconds(options_.tick_ms);
  const auto start = std::chrono::steady_clock::now();
  auto last = start;
  std::size_t next = 0;  // next report of day_
  while (day_ < days.size()) {
    std::this_thread::sleep_until(last + tick);
    const auto real = std::chrono::steady_clock::now();
    // A 20 ms tick at speedup 5000 moves 100 simulated seconds. A stall counts at most 0.1 s of
    // real time, which is 500 s by day.
    const double real_dt =
        std::min(std::chrono::duration<double>(real - last).count(), 5 * options_.tick_ms / 1e3);
    last = real;
    // Before the day opens the clock runs at night speed, clamped so it lands on the opening
    // rather than past it.
    const bool on = now_s >= open_s[day_];
    double to_s = now_s + real_dt * (on ? options_.speedup : options_.night_speedup);
    if (!on) to_s = std::min(to_s, open_s[day_]);
    // Clamped to the close so that the day ends exactly there, and its truth is written before
    // anything of the next day.
    to_s = std::min(to_s, close_s[day_]);
    // Written before this tick's deliveries, so the clock file already shows a time no earlier
    // than any report sent in the tick.
    if (std::string why = write_clock(to_s); !why.empty()) return why;

    const auto& reports = days[day_].reports;
    std::vector<const VehicleReport*> plain, gzip;
    // Takes reports in order up to the first one later than to_s. `next` carries over between
    // ticks, so each report goes out once, in (previous clock, to_s].
    for (; next < reports.size() && reports[next].time_s <= to_s; ++next) {
      const int vehicle = days[day_].timetable.journeys[reports[next].journey].vehicle;
      (options_.gzip_port != 0 && zipped_.count(vehicle) ? gzip : plain).push_back(&reports[next]);
    }
    // Plain goes first, then gzip. An empty batch sends nothing, and each delivery is stamped with
    // to_s.
    for (auto [port, zip, batch] :
         {std::tuple{options_.port, false, &plain}, std::tuple{options_.gzip_port, true, &gzip}}) {
      if (batch->empty()) continue;
      const std::string xml = reportDelivery(simulation_.city(), days[day_], *batch, to_s);
      if (std::string why = deliver(port, zip, xml); !why.empty()) return why;
      positions_ += batch->size();
    }
    now_s = to_s;
    // The day ends once the clock reaches its close, and `next` restarts for the next day's
    // reports.
    if (now_s >= close_s[day_]) {
      if (std::string why = writeTruth(day_); !why.empty()) return why;
      ++day_;
      next = 0;
    }
    // The last argument is true only after the final day, which also ends the loop.
    showProgress(now_s,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                 day_ == days.size());
  }
  return {};
}

}  // namespace lumo::tools
