// accuracy-report: how close the stored arrival-time forecasts of one service date came to the
// ground truth of a simulated day, beside the timetable and the timetable shifted by the current
// delay, per horizon bucket, with the accuracy targets marked PASS or MISS.
//
//   accuracy-report [--data-dir DIR] [--db-name NAME] [--backend sqlite|postgresql]
//                   [--url jdbc:zenbase://HOST:PORT/DB:currentSchema=SCHEMA;] [--user USER]
//                   [--password-file FILE] [--delay-divisor N] --truth FILE --date YYYY-MM-DD
//
// Database options as synthetic-city's (default: SQLite file data/lumo.sqlite). --delay-divisor is
// the conversion's `delayDivisor` setting, the microseconds of one unit of a stored delay (default
// 1000000, as app/lumo.yaml sets it). The report goes to standard output. Exit status 0 when the
// report was made, targets met or not; 2 with the reason on standard error for a wrong usage, an
// unreadable truth file, a date without truth or without forecasts, or a database error.
#include <soci/soci.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

#include "platform/database/ConnectionPool.h"
#include "platform/database/TimetableDaos.h"
#include "platform/runtime/Log.h"
#include "tools/accuracy-report/AccuracyComparison.h"
#include "tools/accuracy-report/ForecastRows.h"
#include "tools/accuracy-report/GroundTruth.h"
#include "tools/accuracy-report/ReportText.h"
#include "tools/database-options/DatabaseOptions.h"

namespace {

using namespace lumo;

int fail(const std::string& why) {
  std::cerr << "accuracy-report: " << why << "\n";
  return 2;
}

constexpr char kUsage[] =
    "usage: accuracy-report --truth FILE --date YYYY-MM-DD [--delay-divisor N]\n"
    "                       [--data-dir DIR] [--db-name NAME] [--backend sqlite|postgresql]\n"
    "                       [--url jdbc:zenbase://HOST:PORT/DB:currentSchema=SCHEMA;]\n"
    "                       [--user USER] [--password-file FILE]\n"
    "       accuracy-report --help\n"
    "\n"
    "Compares the arrival-time forecasts stored for one service date with the ground truth of a\n"
    "simulated day (FILE, as `siri-feed play` writes it), beside the timetable and the timetable\n"
    "shifted by the current delay, per horizon bucket, and prints the report.\n"
    "  --delay-divisor N   microseconds of one unit of a stored delay, the conversion's\n"
    "                      delayDivisor (1000000, as app/lumo.yaml sets it)\n"
    "  database options    as lumo's description names the database (SQLite file\n"
    "                      DIR/NAME.sqlite, default data/lumo.sqlite)\n"
    "Exit status: 0 when the report was made, its targets met or not; 2 for a wrong usage, a truth\n"
    "file that cannot be read, a date without truth or forecasts, or a database error.\n";

int usage(const std::string& why) {
  std::cerr << "accuracy-report: " << why << "\n" << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  tools::OptionMap opt = tools::databaseOptionDefaults();
  opt.insert({{"--truth", ""}, {"--date", ""}, {"--delay-divisor", "1000000"}});
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (opt.count(a) && i + 1 < argc) {
      opt[a] = argv[++i];
    } else {
      return usage("unknown option or missing value: " + a);
    }
  }
  const std::string date = opt["--date"];
  if (!database::isServiceDate(date)) return usage("--date YYYY-MM-DD is missing or no date");
  if (opt["--truth"].empty()) return usage("--truth FILE is missing");
  long long divisor = 0;
  try {
    std::size_t used = 0;
    divisor = std::stoll(opt["--delay-divisor"], &used);
    if (used != opt["--delay-divisor"].size() || divisor <= 0) throw std::invalid_argument("");
  } catch (const std::exception&) {
    return usage("--delay-divisor must be a positive integer");
  }
  // A delay that does not read is counted in the report; the conversion's trace of each is noise.
  FLQ::app_trace_level = FLQ::T_OFF;
  try {
    std::ifstream truth_file(opt["--truth"]);
    if (!truth_file) return fail("cannot open the truth file " + opt["--truth"]);
    const auto truth = accuracy::GroundTruth::read(truth_file, opt["--truth"], date);
    if (truth.calls() == 0) return fail(opt["--truth"] + " holds no call of " + date);

    // A report only reads: a file it cannot write (a copy of lumo's) is read all the same.
    const auto data_source = tools::dataSourceOf(opt, false);
    // Opening a missing SQLite file would create an empty database.
    if (data_source.backend() == database::Backend::kSqlite &&
        !std::filesystem::exists(data_source.file())) {
      return fail("no database file " + data_source.file());
    }
    database::ConnectionPool pool(data_source, 1);
    auto lease = pool.acquire();

    const auto span = accuracy::forecastSpan(*lease, date);
    if (!span) return fail("eta_forecast holds no forecast of service date " + date);
    const auto timetable = accuracy::readTimetable(*lease, date);
    const auto delays =
        accuracy::readVehicleDelays(*lease, span->first_position_ns, span->last_forecast_ns);
    accuracy::AccuracyComparison comparison(truth, timetable, delays, divisor);
    accuracy::forEachForecastStop(*lease, date,
                                  [&](const accuracy::ForecastStop& s) { comparison.add(s); });

    accuracy::ReportInput report;
    report.date = date;
    report.counts = comparison.counts();
    report.summaries = comparison.summaries();
    report.sorted_lags_s = comparison.sortedForecastLags();
    accuracy::printReport(std::cout, report);
    return 0;
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}
