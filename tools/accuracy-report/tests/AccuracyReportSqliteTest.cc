// The accuracy report end to end on a small SQLite database: forecasts, timetable and vehicle
// rows written as lumo writes them, a truth file beside them, and the tool's printed report.
#include <gtest/gtest.h>
#include <soci/soci.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/database/ConnectionPool.h"
#include "platform/database/testing/Backends.h"

namespace lumo::accuracy {
namespace {

using database::testing::TempDir;

// kS is nanoseconds per second; every time in the database and the truth file is kT0 plus whole
// seconds in nanoseconds.
constexpr long long kS = 1000000000;
constexpr long long kT0 = 1797206400LL * kS;

// status stays -1 when the tool could not be started or did not exit normally.
struct ToolRun {
  int status = -1;
  std::string output;  // standard output and error
};

// Runs the built tool through the shell with standard error merged into standard output, reads to
// the end, then takes the exit status from pclose.
ToolRun runReport(const std::string& arguments) {
  ToolRun run;
  FILE* p = ::popen((std::string(ACCURACY_REPORT_BIN) + " " + arguments + " 2>&1").c_str(), "r");
  if (p == nullptr) return run;
  std::array<char, 4096> buffer;
  // fread returns 0 at the end of the stream, which ends the loop.
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), p))
    run.output.append(buffer.data(), n);
  const int status = ::pclose(p);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class AccuracyReportSqliteTest : public testing::Test {
 protected:
  // Writes the database named lumo in the temporary directory, the name the tool falls back to
  // when only --data-dir is given.
  void SetUp() override {
    database::ConnectionUrl url;
    url.database = "lumo";
    database::DataSourceOptions options;
    options.data_directory = dir_.path();
    database::ConnectionPool pool(database::DataSource::resolve(url, options), 1);
    auto s = pool.acquire();
    // Journey J1 (BUS1): aimed at S2 at 300 s and S3 at 600 s, truly there at 360 s and 660 s.
    for (auto [seq, stop, aimed] : {std::tuple{1, "S1", 0LL}, {2, "S2", 300LL}, {3, "S3", 600LL}}) {
      // The first call stores 0 as its arrival, like the timetable of the comparison test.
      const long long arrival = seq == 1 ? 0 : kT0 + aimed * kS, departure = kT0 + aimed * kS;
      // soci::use binds a named object, so the literal is copied into a string first.
      const std::string stop_ref = stop;
      *s << "INSERT INTO dated_call VALUES ('J1', '2026-12-14', 'JP1', :q, :s, :a, :d)",
          soci::use(seq), soci::use(stop_ref), soci::use(arrival), soci::use(departure);
    }
    // The position row is at 240 s and stays valid for 60 s. Its delay text '50', at the default
    // divisor of 1000000 µs, reads as 50 s.
    const long long row_time = kT0 + 240 * kS, valid = row_time + 60 * kS;
    *s << "INSERT INTO vehicle_activity (recordtime, validtime, datedvehiclejourneyref, longitude,"
          " latitude, delay, vehicle, atstop) VALUES (:r, :v, 'J1', 8.5, 47.4, '50', 'BUS1', 'N')",
        soci::use(row_time), soci::use(valid);
    // The forecast made at 250 s on the position of 240 s: S2 at 350 s, S3 at 640 s.
    const long long made = kT0 + 250 * kS;
    *s << "INSERT INTO eta_forecast (id, datedvehiclejourneyref, dataframeref, vehicle, \"offset\","
          " time, forecasttime) VALUES (7, 'J1', '2026-12-14', 'BUS1', 900, :t, :f)",
        soci::use(row_time), soci::use(made);
    // The forecast's two stops are numbered 1 and 2, and each stores the same instant in both time
    // columns.
    for (auto [seq, stop, arrive] : {std::tuple{1, "S2", 350LL}, {2, "S3", 640LL}}) {
      const long long at = kT0 + arrive * kS;
      const std::string stop_ref = stop;
      *s << "INSERT INTO eta_forecast_stop VALUES (7, :s, :q, :a, :a2, 0.9)", soci::use(stop_ref),
          soci::use(seq), soci::use(at), soci::use(at);
    }
    // The truth holds no S1 call, and each departure lies 10 s after its arrival.
    std::ofstream(truth_)
        << "date,datedvehiclejourneyref,vehicle,stopseq,stopref,aimedarrival,arrival,departure\n"
        << "2026-12-14,J1,BUS1,2,S2," << kT0 + 300 * kS << "," << kT0 + 360 * kS << ","
        << kT0 + 370 * kS << "\n"
        << "2026-12-14,J1,BUS1,3,S3," << kT0 + 600 * kS << "," << kT0 + 660 * kS << ","
        << kT0 + 670 * kS << "\n";
  }
  // Database name and backend stay at their defaults, so the tool opens the file SetUp wrote.
  std::string args(const std::string& date, const std::string& truth) const {
    return "--data-dir " + dir_.path() + " --truth " + truth + " --date " + date;
  }

  TempDir dir_;
  // Members are built in declaration order, so dir_ already exists when its path is read here.
  const std::string truth_ = dir_.path() + "/truth.csv";
};

TEST_F(AccuracyReportSqliteTest, ReportsEachBucketBesideTheBaselines) {
  const ToolRun run = runReport(args("2026-12-14", truth_));
  ASSERT_EQ(run.status, 0) << run.output;
  // S2: 120 s ahead of the position, fused error +10 s, timetable +60 s, shifted by 50 s +10 s.
  // S3: 420 s ahead, fused error +20 s, timetable +60 s, shifted +10 s.
  const std::string& out = run.output;
  EXPECT_NE(out.find("fused forecast\n"), std::string::npos) << out;
  EXPECT_NE(out.find("0-3 min     -30/+90 s           1    10.0    10.0    10.0  100.0%"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("6-10 min    -60/+210 s          1    20.0    20.0    20.0  100.0%"),
            std::string::npos)
      << out;
  // The timetable table shows the same row with an error of 660 − 600 = 60 s.
  EXPECT_NE(out.find("6-10 min    -60/+210 s          1    60.0"), std::string::npos) << out;
  // The delay-shifted table shows 660 − (600 + 50) = 10 s.
  EXPECT_NE(out.find("6-10 min    -60/+210 s          1    10.0"), std::string::npos) << out;
  // The fused MAE (20 s) is not 25 % below the delay-shifted one (10 s).
  EXPECT_NE(out.find("20.0 vs 10.0 (+100%) MISS"), std::string::npos) << out;
  EXPECT_NE(out.find("targets missed"), std::string::npos) << out;
  // Both forecast stops match a truth call ahead of them, so none is left out.
  EXPECT_NE(out.find("forecast stops read: 2; compared 2"), std::string::npos) << out;
}

// Each bad input ends with status 2 and its reason in the merged output.
TEST_F(AccuracyReportSqliteTest, BadInputStopsWithItsReason) {
  std::ofstream(dir_.path() + "/bad.csv") << "date,journey\n";
  const std::string other_day = dir_.path() + "/other-day.csv";
  // This file holds a call only on 2026-12-15. The truth check passes for that date, and the
  // database then has no forecast of it.
  std::ofstream(other_day)
      << "date,datedvehiclejourneyref,vehicle,stopseq,stopref,aimedarrival,arrival,departure\n"
      << "2026-12-15,J1,BUS1,2,S2,1,2,3\n";
  struct Case {
    const char* name;
    std::string arguments;
    const char* message;
  };
  // With a data directory that does not exist, the tool stops before opening the database, which
  // would otherwise create an empty file.
  const Case cases[] = {
      {"no truth that day", args("2026-12-15", truth_), "holds no call of 2026-12-15"},
      {"no forecasts that day", args("2026-12-15", other_day),
       "eta_forecast holds no forecast of service date 2026-12-15"},
      {"bad truth file", args("2026-12-14", dir_.path() + "/bad.csv"), "bad.csv:1: the header"},
      {"missing truth file", args("2026-12-14", dir_.path() + "/none.csv"), "cannot open"},
      {"no date", "--truth " + truth_, "--date YYYY-MM-DD is missing"},
      {"no database",
       "--data-dir " + dir_.path() + "/none --truth " + truth_ + " --date 2026-12-14",
       "no database file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = runReport(c.arguments);
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  }
}

}  // namespace
}  // namespace lumo::accuracy
