// accuracy-slices: the accuracy report of one simulated service day, three times over parts of the
// city (LinkSlices.h): forecast stops reached by a stop link that several journey patterns share
// (the corridor), by a stop link of one pattern (feeders and branches), and forecasts made during
// the day's incident for stops beyond it.
//
//   accuracy-slices [database options] [--delay-divisor N] --truth FILE --day YYYY-MM-DD
//                   [service-day options]
//
// Database options and --delay-divisor as accuracy-report's; the service-day options
// (tools/service-day/ServiceDayOptions.h) must be those the simulation was played with, so that
// the city, the day's journeys and its incident are rebuilt as they ran; --day is the judged day,
// one of the simulated ones. Exit status 0 when the reports were made, 2 with the reason on
// standard error otherwise.
#include <soci/soci.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "bench/accuracy/LinkSlices.h"
#include "platform/database/ConnectionPool.h"
#include "platform/runtime/Log.h"
#include "tools/accuracy-report/AccuracyComparison.h"
#include "tools/accuracy-report/ForecastRows.h"
#include "tools/accuracy-report/GroundTruth.h"
#include "tools/accuracy-report/ReportText.h"
#include "tools/database-options/DatabaseOptions.h"

namespace {

using namespace lumo;

int fail(const std::string& why) {
  std::cerr << "accuracy-slices: " << why
            << "\n(see the header of bench/accuracy/AccuracySlices.cc)\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  tools::OptionMap opt = tools::databaseOptionDefaults();
  opt.insert({{"--truth", ""}, {"--day", ""}, {"--delay-divisor", "1000000"}});
  serviceday::ServiceDayOptions service;
  const std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string error;
    const auto parsed = serviceday::parseServiceDayOption(args, i, service, error);
    if (parsed == serviceday::OptionParse::kBad) return fail(error);
    if (parsed == serviceday::OptionParse::kTaken) continue;
    if (opt.count(args[i]) && i + 1 < args.size()) {
      opt[args[i]] = args[i + 1];
      ++i;
    } else {
      return fail("unknown option or missing value: " + args[i]);
    }
  }
  FLQ::app_trace_level = FLQ::T_OFF;
  try {
    const serviceday::ServiceSimulation simulation(service);
    const serviceday::SimulatedDay* day = nullptr;
    for (const auto& d : simulation.days()) {
      if (d.timetable.date == opt["--day"]) day = &d;
    }
    if (day == nullptr) return fail("--day " + opt["--day"] + " is not one of the simulated days");
    const accuracy::LinkSlices slices(simulation.city(), *day);

    std::ifstream truth_file(opt["--truth"]);
    if (!truth_file) return fail("cannot open the truth file " + opt["--truth"]);
    const auto truth = accuracy::GroundTruth::read(truth_file, opt["--truth"], day->timetable.date);
    const auto data_source = tools::dataSourceOf(opt);
    if (data_source.backend() == database::Backend::kSqlite &&
        !std::filesystem::exists(data_source.file())) {
      return fail("no database file " + data_source.file());
    }
    database::ConnectionPool pool(data_source, 1);
    auto lease = pool.acquire();
    const auto span = accuracy::forecastSpan(*lease, day->timetable.date);
    if (!span) return fail("eta_forecast holds no forecast of " + day->timetable.date);
    const auto timetable = accuracy::readTimetable(*lease, day->timetable.date);
    const auto delays =
        accuracy::readVehicleDelays(*lease, span->first_position_ns, span->last_forecast_ns);
    const long long divisor = std::stoll(opt["--delay-divisor"]);

    struct Slice {
      const char* title;
      accuracy::AccuracyComparison comparison;
    };
    std::vector<Slice> parts;
    for (const char* title :
         {"stops reached by a stop link that several journey patterns share (the corridor)",
          "stops reached by a stop link of one journey pattern (feeders, branches)",
          "forecasts made during the incident for stops beyond its stop link"}) {
      parts.push_back({title, accuracy::AccuracyComparison(truth, timetable, delays, divisor)});
    }
    accuracy::forEachForecastStop(
        *lease, day->timetable.date, [&](const accuracy::ForecastStop& s) {
          const accuracy::LinkKind kind = slices.linkOf(s.journey, s.stop);
          if (kind == accuracy::LinkKind::kShared) parts[0].comparison.add(s);
          if (kind == accuracy::LinkKind::kSingle) parts[1].comparison.add(s);
          if (slices.throughIncident(s.journey, s.stop,
                                     static_cast<double>(s.position_time_ns) / 1e9)) {
            parts[2].comparison.add(s);
          }
        });
    const auto& incident = day->run.incident;
    for (Slice& part : parts) {
      std::cout << "\n=== " << part.title << "\n";
      if (&part == &parts.back()) {
        const auto at = [&](double s) {
          const long t = static_cast<long>(s - static_cast<double>(day->timetable.midnight_s));
          char text[24];
          std::snprintf(text, sizeof text, "%02ld:%02ld", t / 3600, t / 60 % 60);
          return std::string(text);
        };
        std::cout << "    stop link " << incident.stop_link << ", " << at(incident.start_s) << "-"
                  << at(incident.start_s + incident.duration_s) << " UTC\n";
      }
      accuracy::ReportInput report;
      report.date = day->timetable.date;
      report.counts = part.comparison.counts();
      report.summaries = part.comparison.summaries();
      report.sorted_lags_s = part.comparison.sortedForecastLags();
      accuracy::printReport(std::cout, report);
    }
    return 0;
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}
