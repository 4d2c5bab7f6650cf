// The whole system under load: lumo on app/lumo.yaml (every processing element, both database
// sinks, the JMS sink to a throwaway ActiveMQ broker), a synthetic city with a timetable and shapes
// for the whole fleet, and the fleet's SIRI deliveries over TCP into the two sources at a fixed
// offered rate (bench/system/PacedFeed.h).
//
//  1. Sustained rate, on SQLite and on PostgreSQL, and for the vehicle road alone (sources to
//     projected rows) on SQLite: after 20 s at half the first rate (every vehicle's first reports,
//     the fusion's first round), the rate steps up (x --step) from --start-rate, one window of
//     --window seconds each on the same running system, until a window fails (the road's steps
//     start at the whole application's sustained rate); when the first window fails, a fresh
//     system tries one step lower, down to --min-rate. Each second the backlog is sampled:
//     positions due by the schedule minus vehicle-activity rows stored, the same for projected
//     rows, and the age of the newest forecast (now minus the position time it rests on). A window
//     is sustained when it stored at least 95% of the positions offered in it and, over its second
//     half, neither backlog grows faster than 2% of the offered rate (least-squares slope), the
//     newest forecast stays younger than --forecast-age seconds (default 30: the fusion's 10 s
//     round plus slack), and every delivery was sent. The whole application's routing messages
//     are read from the broker's queue as they arrive (bench/system/RoutingFeedMeter.h); each
//     window also shows the routing messages stored and received per second, those stored but
//     not received at its end (held by the JMS sink or the broker), the feed's lag (now minus the
//     forecast time of the newest message received; its worst over the second half) and the
//     lag's growth over the second half (least-squares slope in seconds per second: about 0 while
//     the feed keeps up, about 1 while nothing newer arrives). They do not decide the verdict.
//  2. Latency at 1,000 and at 5,000 positions/s (a city of 10,000 buses reporting every 10 s and
//     every 2 s), on SQLite and on PostgreSQL: the forecast table is polled every 10 ms; each new row's latency is the wall time it became readable
//     minus its position time, which is the wall time its delivery was made and sent (the bench
//     and lumo share the system clock). Also from the row's forecasttime (the fusion's clock),
//     which leaves out the database write. Rows exist for the forecasts the filter forwards (a
//     vehicle's first, then one more than 30 s of position time later), so a vehicle reporting every
//     10 s has a row about every 40 s.
//  3. Memory over a simulated day: lumo on a clock file (lumo run --clock-file) running
//     --day-speed times faster than real time (default 72: a day in 20 minutes), a fleet of
//     --day-vehicles (default 400) reporting every 30 simulated seconds from 00:00 to 23:59, its
//     resident set sampled every three simulated hours; and the peak of every other run.
//
// The rate and latency runs use app/lumo.yaml's fusion settings, or --eta-update-interval S (the
// fusion's etaUpdateInterval; 0: each position computed at once) and --beacon-period S (the period
// of etaFused::Trigger, the Beacon that has the fusion recompute every vehicle).
//
//   bench-system [--quick] [--vehicles N] [--window S] [--start-rate R] [--step F]
//                [--min-rate R] [--max-rate R] [--forecast-age S] [--latency-window S]
//                [--day-vehicles N] [--day-speed X] [--skip-postgresql] [--skip-road]
//                [--eta-update-interval S] [--beacon-period S]
//                [--only-rates | --only-latency | --only-day] [--lumo PATH]
// --skip-road leaves out the vehicle road (and the ratio to it), e.g. to measure the whole
// application's routing-message feed at one rate:
//   bench-system --quick --only-rates --skip-road --start-rate 10125 --max-rate 10125 --window 60
// --quick: 10,000 vehicles, 12 s warm-up, 20 s windows from 3,000/s, 45 s latency windows,
// a simulated day in 3 minutes.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "bench/system/PacedFeed.h"
#include "bench/system/SimulatedClock.h"
#include "bench/system/SystemRun.h"

namespace {

using lumobench::PacedFeed;
using lumobench::Scope;
using lumobench::SystemOptions;
using lumobench::SystemRun;
using Clock = std::chrono::steady_clock;

struct Options {
  bool quick = false;
  int vehicles = 20000;
  double window_s = 180;
  double start_rate = 2500;
  double step = 1.5;
  double min_rate = 100;
  double max_rate = 60000;
  double forecast_age_s = 30;
  double warmup_s = 20;
  double latency_window_s = 120;
  int latency_vehicles = 10000;
  std::optional<int> eta_update_interval_s;
  std::optional<int> beacon_period_s;
  int day_vehicles = 400;
  double day_speed = 72;  // a day in 20 minutes
  bool postgresql = true;
  bool road = true;
  bool rates = true;
  bool latency = true;
  bool day = true;
  std::string lumo = LUMO_BINARY;
};

std::int64_t wallNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Least-squares slope of y over x.
double slope(const std::vector<double>& x, const std::vector<double>& y) {
  const double n = static_cast<double>(x.size());
  if (n < 2) return 0;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sx += x[i];
    sy += y[i];
    sxx += x[i] * x[i];
    sxy += x[i] * y[i];
  }
  const double d = n * sxx - sx * sx;
  return d == 0 ? 0 : (n * sxy - sx * sy) / d;
}

double quantile(std::vector<double> v, double q) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

struct MemorySample {
  double at_s;
  double rss_mb;
};

struct RateResult {
  std::string name;
  double sustained = 0;  // highest sustained offered rate; 0 when none
  double start_s = 0;
  double cpu_us_per_position = NAN;  // at the highest sustained rate
  double routing_per_s = NAN;        // routing messages received per second at that rate
  double feed_lag_s = NAN;           // the feed's worst lag in that window's second half
  double peak_mb = 0;
  std::vector<MemorySample> memory;
  double run_s = 0;
};

// lumo's resident set, sampled once a second of load.
struct Sampler {
  SystemRun& system;
  Clock::time_point started = Clock::now();
  std::vector<MemorySample> memory;
  void sample() {
    memory.push_back({std::chrono::duration<double>(Clock::now() - started).count(),
                      system.residentMb()});
  }
};

SystemOptions systemOptions(const Options& o, Scope scope, const std::string& backend, int vehicles,
                            double run_s) {
  SystemOptions s;
  s.scope = scope;
  s.backend = backend;
  s.vehicles = vehicles;
  // A journey lasts 750 s (6 km at 8 m/s); the timetable covers the run with one to spare.
  s.journeys_per_vehicle = static_cast<int>(std::ceil(run_s / 750)) + 1;
  s.lumo = o.lumo;
  s.app_yaml = std::string(LUMO_SOURCE_DIR) + "/app/lumo.yaml";
  s.eta_update_interval_s = o.eta_update_interval_s;
  s.beacon_period_s = o.beacon_period_s;
  return s;
}

// What one window measured, and at the highest sustained rate.
struct StepFigures {
  double rate = 0;  // 0: no window sustained
  double cpu_us_per_position = NAN;
  double routing_per_s = NAN;
  double feed_lag_s = NAN;
};

// Offered rates from `rate` up (x o.step) on one running system, one window each, until a window
// fails or o.max_rate is passed. Returns the figures of the highest sustained rate.
StepFigures stepUp(const Options& o, SystemRun& system, Scope scope, double rate,
                   Sampler& sampler) {
  const lumobench::RoutingFeedMeter* feed_meter = system.routingFeed();
  lumobench::FeedOptions f;
  f.plain_port = system.plainPort();
  f.gzip_port = system.gzipPort();
  f.vehicles = o.vehicles;
  f.epoch_unix_s = system.epochUnixS();
  PacedFeed feed(f);
  const std::int64_t feed_start_ns = wallNs();
  // Every vehicle's first reports (journey looked up, shape adopted) and the fusion's first round
  // are start-up, not load: they pass at half the first rate before the first window.
  feed.setRate(rate / 2);
  std::this_thread::sleep_for(std::chrono::duration<double>(o.warmup_s));
  StepFigures best;
  for (; rate <= o.max_rate * 1.0001; rate *= o.step) {
    feed.setRate(rate);
    const Clock::time_point w0 = Clock::now();
    const double cpu0 = system.cpuSeconds();
    const lumobench::Rows rows0 = system.rows();
    const long long received0 = feed_meter ? feed_meter->received() : 0;
    const long long failures0 = feed.failures();
    std::vector<double> t, va, proj, age, lag;
    for (int s = 1; s <= static_cast<int>(o.window_s); ++s) {
      std::this_thread::sleep_until(w0 + std::chrono::seconds(s));
      system.checkRunning();
      const long long due = feed.positionsDue();
      const lumobench::Rows r = system.rows();
      sampler.sample();
      if (s > o.window_s / 2) {
        t.push_back(s);
        va.push_back(static_cast<double>(due - r.vehicle_activity));
        proj.push_back(static_cast<double>(due - r.projected));
        // Without any forecast yet, its age counts from the first delivery.
        const std::int64_t newest =
            r.newest_forecast_position_ns > 0 ? r.newest_forecast_position_ns : feed_start_ns;
        age.push_back(static_cast<double>(wallNs() - newest) * 1e-9);
        if (feed_meter) {
          const std::int64_t received = feed_meter->newestForecastNs();
          lag.push_back(static_cast<double>(wallNs() - (received > 0 ? received : feed_start_ns)) *
                        1e-9);
        }
      }
    }
    const double cpu = system.cpuSeconds() - cpu0;
    const lumobench::Rows rows1 = system.rows();
    const long long stored = rows1.vehicle_activity - rows0.vehicle_activity;
    const double va_slope = slope(t, va);
    const double proj_slope = slope(t, proj);
    const double worst_age =
        scope == Scope::kWholeApplication ? *std::max_element(age.begin(), age.end()) : 0;
    const bool sent_all = feed.failures() == failures0;
    // Batched commits make the backlog saw-toothed, so the slope alone can miss a window that
    // stored far less than it was offered.
    const bool kept_up = static_cast<double>(stored) >= 0.95 * rate * o.window_s;
    const bool ok = va_slope < 0.02 * rate && proj_slope < 0.02 * rate && kept_up &&
                    worst_age < o.forecast_age_s && sent_all;
    const double cpu_us = cpu * 1e6 / std::max(1.0, rate * o.window_s);
    std::printf("  %9.0f %9.0f %12.0f %12.0f %10.1f %9.1f %8.0f ", rate,
                static_cast<double>(stored) / o.window_s, va_slope, proj_slope, worst_age, cpu_us,
                system.residentMb());
    double routing_per_s = NAN, worst_lag = NAN;
    if (feed_meter) {
      routing_per_s = static_cast<double>(feed_meter->received() - received0) / o.window_s;
      worst_lag = *std::max_element(lag.begin(), lag.end());
      // Stored but not received yet: held by the JMS sink or the broker.
      const long long unreceived = rows1.routing - feed_meter->received();
      std::printf("%10.0f %9.0f %10lld %8.1f %7.2f ",
                  static_cast<double>(rows1.routing - rows0.routing) / o.window_s, routing_per_s,
                  unreceived, worst_lag, slope(t, lag));
    }
    std::printf("%s\n", ok                              ? "sustained"
                        : !sent_all                     ? "deliveries refused"
                        : worst_age >= o.forecast_age_s ? "forecasts fall behind"
                                                        : "backlog grows");
    if (feed_meter && !feed_meter->failure().empty()) {
      std::printf("  the routing feed meter stopped: %s\n", feed_meter->failure().c_str());
    }
    std::fflush(stdout);
    if (!ok) break;
    best = {rate, cpu_us, routing_per_s, worst_lag};
  }
  feed.stop();
  return best;
}

// The highest sustained rate of one configuration. Rates step up on one running system; when the
// very first window fails, a fresh system (no backlog left over) tries again from a rate one step
// lower, down to o.min_rate.
RateResult sustainedRate(const Options& o, const std::string& name, Scope scope,
                         const std::string& backend, double start_rate) {
  // Enough timetable for eight windows and the start; a longer run's later journeys go without
  // forecasts, which the forecast age shows.
  const double run_s = 8 * o.window_s + 300;
  RateResult result;
  result.name = name;
  for (double rate = start_rate; rate >= o.min_rate * 0.9999; rate /= o.step) {
    SystemRun system(
        systemOptions(o, scope, backend, o.vehicles, run_s));
    result.start_s = system.startSeconds();
    std::printf("%s: started in %.0f s; %d vehicles, windows of %.0f s\n", name.c_str(),
                result.start_s, o.vehicles, o.window_s);
    std::printf("  %9s %9s %12s %12s %10s %9s %8s ", "offered/s", "stored/s", "va backlog/s",
                "proj backlog/s", "fc age s", "CPU us/p", "RSS MB");
    if (scope == Scope::kWholeApplication) {
      std::printf("%10s %9s %10s %8s %7s ", "rt stored/s", "rt recv/s", "rt unrecv", "rt lag s",
                  "lag s/s");
    }
    std::printf("verdict\n");
    std::fflush(stdout);
    Sampler sampler{system};
    const StepFigures best = stepUp(o, system, scope, rate, sampler);
    result.peak_mb = std::max(result.peak_mb, system.peakResidentMb());
    const double run_s = std::chrono::duration<double>(Clock::now() - sampler.started).count();
    if (run_s > result.run_s) {
      result.run_s = run_s;
      result.memory = sampler.memory;
    }
    const lumobench::Rows r = system.rows();
    std::printf(
        "  rows: %lld vehicle activity, %lld projected, %lld forecasts, %lld operations "
        "center, %lld routing messages",
        r.vehicle_activity, r.projected, r.forecasts, r.kyv, r.routing);
    if (system.routingFeed()) {
      std::printf(" (%lld received from the broker)", system.routingFeed()->received());
    }
    std::printf("\n");
    for (const std::string& line : system.stop()) {
      const std::size_t op = line.find("operator ");
      if (op == std::string::npos) {
        std::printf("  %s\n", line.c_str());
      } else if (line.find("KyvXMLJMSSink") != std::string::npos ||
                 line.find("forecastDBSink") != std::string::npos) {
        std::printf("  %s\n", line.substr(op).c_str());
      }
    }
    std::fflush(stdout);
    if (best.rate > 0) {
      result.sustained = best.rate;
      result.cpu_us_per_position = best.cpu_us_per_position;
      result.routing_per_s = best.routing_per_s;
      result.feed_lag_s = best.feed_lag_s;
      break;
    }
  }
  return result;
}

struct LatencyResult {
  std::string name;
  double rate = 0;
  std::size_t rows = 0;
  double readable_median_ms = NAN, readable_p99_ms = NAN;
  double computed_median_ms = NAN, computed_p99_ms = NAN;
  double peak_mb = 0;
};

LatencyResult latency(const Options& o, const std::string& name, const std::string& backend,
                      double rate) {
  SystemRun system(systemOptions(o, Scope::kWholeApplication, backend, o.latency_vehicles,
                                 o.latency_window_s + 300));
  lumobench::FeedOptions f;
  f.plain_port = system.plainPort();
  f.gzip_port = system.gzipPort();
  f.vehicles = o.latency_vehicles;
  f.group = 100;
  f.epoch_unix_s = system.epochUnixS();
  PacedFeed feed(f);
  feed.setRate(rate);
  // The first reports of every vehicle (journeys found, shapes adopted) are left out: one full
  // round of the fleet, and at least 15 s.
  const double warmup_s = std::max(15.0, o.latency_vehicles / rate);
  std::this_thread::sleep_for(std::chrono::duration<double>(warmup_s));
  system.newForecasts();
  std::vector<double> readable, computed;
  const Clock::time_point end =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(o.latency_window_s));
  while (Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::int64_t now = wallNs();
    for (const lumobench::ForecastSeen& seen : system.newForecasts()) {
      readable.push_back(static_cast<double>(now - seen.position_ns) * 1e-6);
      computed.push_back(static_cast<double>(seen.forecast_ns - seen.position_ns) * 1e-6);
    }
  }
  feed.stop();
  LatencyResult r;
  r.name = name;
  r.rate = rate;
  r.rows = readable.size();
  r.readable_median_ms = quantile(readable, 0.5);
  r.readable_p99_ms = quantile(readable, 0.99);
  r.computed_median_ms = quantile(computed, 0.5);
  r.computed_p99_ms = quantile(computed, 0.99);
  r.peak_mb = system.peakResidentMb();
  system.stop();
  std::printf("%s: %zu forecast rows; readable median %.0f ms, p99 %.0f ms; computed median %.0f "
              "ms, p99 %.0f ms\n",
              name.c_str(), r.rows, r.readable_median_ms, r.readable_p99_ms, r.computed_median_ms,
              r.computed_p99_ms);
  std::fflush(stdout);
  return r;
}

struct DayResult {
  double real_s = 0;
  double peak_mb = 0;
  std::vector<MemorySample> by_hour;  // at_s: simulated hours since the day's start
  long long positions = 0;
  lumobench::Rows rows;
};

// One simulated service day: lumo on a clock file running o.day_speed times faster than real time,
// a fleet of o.day_vehicles reporting every 30 simulated seconds all day (the timetable covers
// it), from 00:00:01 to 23:59 of today's date (UTC), the resident set sampled every real second.
DayResult simulatedDay(const Options& o) {
  const std::int64_t day_start =
      static_cast<std::int64_t>(std::time(nullptr)) / 86400 * 86400;  // today, 00:00 UTC
  const std::string clock_path =
      "/tmp/lumo-system-bench-clock-" + std::to_string(getpid());
  lumobench::SimulatedClock clock(clock_path, day_start + 1, o.day_speed);
  SystemOptions s =
      systemOptions(o, Scope::kWholeApplication, "sqlite", o.day_vehicles, 86400);
  s.epoch_unix_s = day_start;
  s.clock_file = clock_path;
  SystemRun system(s);
  std::printf("simulated day: started in %.0f s; %d vehicles every 30 s for 24 h at %.0fx "
              "(%.0f s of real time)\n",
              system.startSeconds(), o.day_vehicles, o.day_speed, (86400 - 61) / o.day_speed);
  std::fflush(stdout);
  lumobench::FeedOptions f;
  f.plain_port = system.plainPort();
  f.gzip_port = system.gzipPort();
  f.vehicles = o.day_vehicles;
  f.group = std::max(1, o.day_vehicles / 8);
  f.epoch_unix_s = day_start;
  f.clock = &clock;
  DayResult result;
  const Clock::time_point t0 = Clock::now();
  clock.run();
  PacedFeed feed(f);
  feed.setRate(o.day_vehicles / 30.0 * o.day_speed);
  int next_hour = 0;
  for (int tick = 1;; ++tick) {
    std::this_thread::sleep_until(t0 + std::chrono::seconds(tick));
    system.checkRunning();
    const double hours = static_cast<double>(clock.nowMs() / 1000 - day_start) / 3600;
    const bool last = hours >= 23.99;
    if (hours >= next_hour || last) {
      result.by_hour.push_back({hours, system.residentMb()});
      next_hour += 3;
    }
    if (last) break;
  }
  feed.stop();
  result.real_s = std::chrono::duration<double>(Clock::now() - t0).count();
  result.positions = feed.positionsSent();
  result.peak_mb = system.peakResidentMb();
  result.rows = system.rows();
  for (const std::string& line : system.stop()) {
    if (line.find("operator ") == std::string::npos) std::printf("  %s\n", line.c_str());
  }
  std::printf("  %lld positions sent in %.0f s; rows: %lld vehicle activity, %lld projected, %lld "
              "forecasts\n  RSS MB at simulated hour",
              result.positions, result.real_s, result.rows.vehicle_activity, result.rows.projected,
              result.rows.forecasts);
  for (const MemorySample& m : result.by_hour) std::printf(" %.1f=%.0f", m.at_s, m.rss_mb);
  std::printf("; peak %.0f\n", result.peak_mb);
  std::fflush(stdout);
  return result;
}

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--quick") {
      o.quick = true;
      o.vehicles = 10000;
      o.window_s = 20;
      o.warmup_s = 12;
      o.start_rate = 3000;
      o.latency_window_s = 45;
      o.day_vehicles = 60;
      o.day_speed = 480;
    }
  }
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto number = [&] { return i + 1 < argc ? std::atof(argv[++i]) : -1.0; };
    if (a == "--quick") continue;
    if (a == "--vehicles")
      o.vehicles = static_cast<int>(number());
    else if (a == "--window")
      o.window_s = number();
    else if (a == "--start-rate")
      o.start_rate = number();
    else if (a == "--step")
      o.step = number();
    else if (a == "--max-rate")
      o.max_rate = number();
    else if (a == "--min-rate")
      o.min_rate = number();
    else if (a == "--forecast-age")
      o.forecast_age_s = number();
    else if (a == "--latency-window")
      o.latency_window_s = number();
    else if (a == "--skip-postgresql")
      o.postgresql = false;
    else if (a == "--skip-road")
      o.road = false;
    else if (a == "--only-rates")
      o.latency = o.day = false;
    else if (a == "--only-latency")
      o.rates = o.day = false;
    else if (a == "--only-day")
      o.rates = o.latency = false;
    else if (a == "--day-vehicles")
      o.day_vehicles = static_cast<int>(number());
    else if (a == "--day-speed")
      o.day_speed = number();
    else if (a == "--eta-update-interval")
      o.eta_update_interval_s = static_cast<int>(number());
    else if (a == "--beacon-period")
      o.beacon_period_s = static_cast<int>(number());
    else if (a == "--lumo" && i + 1 < argc)
      o.lumo = argv[++i];
    else
      return false;
  }
  return o.vehicles > 0 && o.window_s >= 4 && o.start_rate > 0 && o.step > 1 &&
         o.max_rate >= o.start_rate && o.min_rate > 0 && o.min_rate <= o.start_rate && o.forecast_age_s > 0 && o.latency_window_s > 0 &&
         o.day_vehicles > 0 && o.day_speed > 0 && o.eta_update_interval_s.value_or(0) >= 0 &&
         o.beacon_period_s.value_or(1) > 0 && (o.rates || o.latency || o.day);
}

void printMemory(const std::vector<RateResult>& runs) {
  const RateResult* longest = nullptr;
  for (const RateResult& r : runs) {
    if (!longest || r.run_s > longest->run_s) longest = &r;
  }
  if (!longest || longest->memory.empty()) return;
  std::printf("memory of the longest run (%s, %.0f s of load, wall clock): RSS MB at",
              longest->name.c_str(), longest->run_s);
  const auto& m = longest->memory;
  for (int k = 0; k <= 4; ++k) {
    const MemorySample& s = m[std::min(m.size() - 1, k * (m.size() - 1) / 4)];
    std::printf(" %.0fs=%.0f", s.at_s, s.rss_mb);
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: bench-system [--quick] [--vehicles N] [--window S] [--start-rate R] "
                 "[--step F] [--min-rate R] [--max-rate R] [--forecast-age S] [--latency-window S] "
                 "[--day-vehicles N] [--day-speed X] [--skip-postgresql] [--skip-road] "
                 "[--eta-update-interval S] [--beacon-period S] "
                 "[--only-rates | --only-latency | --only-day] [--lumo PATH]\n");
    return 2;
  }
  try {
    std::vector<RateResult> rates;
    if (o.rates) {
      rates.push_back(sustainedRate(o, "whole application, SQLite", Scope::kWholeApplication,
                                    "sqlite", o.start_rate));
      if (o.postgresql) {
        rates.push_back(sustainedRate(o, "whole application, PostgreSQL",
                                      Scope::kWholeApplication, "postgresql", o.start_rate));
      }
      // The road carries at least what the whole application carries: its steps start there.
      double whole = 0;
      for (const RateResult& r : rates) whole = std::max(whole, r.sustained);
      if (o.road) {
        rates.push_back(sustainedRate(o, "vehicle road, SQLite", Scope::kVehicleRoad, "sqlite",
                                      std::max(o.start_rate, whole)));
      }
    }
    std::vector<LatencyResult> latencies;
    if (o.latency) {
      std::vector<std::string> backends = {"sqlite"};
      if (o.postgresql) backends.push_back("postgresql");
      for (const std::string& backend : backends) {
        for (double rate : {1000.0, 5000.0}) {
          latencies.push_back(latency(
              o,
              "latency at " + std::to_string(static_cast<int>(rate)) + "/s, " +
                  (backend == "sqlite" ? "SQLite" : "PostgreSQL"),
              backend, rate));
        }
      }
    }

    std::optional<DayResult> day;
    if (o.day) day = simulatedDay(o);

    std::printf("\nfusion: etaUpdateInterval %s, Beacon period %s\n",
                o.eta_update_interval_s ? std::to_string(*o.eta_update_interval_s).c_str()
                                        : "as in app/lumo.yaml",
                o.beacon_period_s ? std::to_string(*o.beacon_period_s).c_str()
                                  : "as in app/lumo.yaml");
    std::printf("%-48s %10s  %s\n", "figure", "value", "target");
    for (const RateResult& r : rates) {
      std::printf("%-48s %10.0f  %s\n", ("sustained positions/s, " + r.name).c_str(),
                  r.sustained, r.name.rfind("whole", 0) == 0 ? ">= 10000" : "");
      std::printf("%-48s %10.1f\n", "  lumo's CPU us per position at that rate",
                  r.cpu_us_per_position);
      if (!std::isnan(r.routing_per_s)) {
        std::printf("%-48s %10.0f\n", "  routing messages received per s at that rate",
                    r.routing_per_s);
        std::printf("%-48s %10.1f\n", "  routing feed's worst lag s at that rate", r.feed_lag_s);
      }
    }
    // The road ran in the same run as the whole application: the share of it the whole
    // application keeps is the cost of the ETA chain.
    for (std::size_t i = 0; o.rates && o.road && i + 1 < rates.size(); ++i) {
      std::printf("%-48s %10.2f  %s\n",
                  ("whole application / vehicle road, " + rates[i].name.substr(19)).c_str(),
                  rates.back().sustained > 0 ? rates[i].sustained / rates.back().sustained : NAN,
                  ">= 0.7");
    }
    double peak = 0;
    for (const LatencyResult& l : latencies) {
      const bool at_1000 = l.rate < 2000;
      std::printf("%-48s %10.0f  %s\n", ("median ms, " + l.name).c_str(), l.readable_median_ms,
                  at_1000 ? "< 250" : "");
      std::printf("%-48s %10.0f  %s\n", ("p99 ms, " + l.name).c_str(), l.readable_p99_ms,
                  at_1000 ? "< 1000" : "< 2000");
      peak = std::max(peak, l.peak_mb);
    }
    for (const RateResult& r : rates) peak = std::max(peak, r.peak_mb);
    if (o.rates || o.latency) {
      std::printf("%-48s %10.0f\n", "peak resident MB of lumo (rate and latency runs)", peak);
    }
    if (day) {
      std::printf("%-48s %10.0f\n", "peak resident MB over the simulated day", day->peak_mb);
      const MemorySample& early = day->by_hour[std::min<std::size_t>(1, day->by_hour.size() - 1)];
      std::printf("%-48s %10.2f  %s\n", "RSS at the day's end / at 03:00",
                  day->by_hour.back().rss_mb / early.rss_mb, "about 1 (flat over the day)");
    }
    printMemory(rates);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench-system: %s\n", e.what());
    return 1;
  }
}
