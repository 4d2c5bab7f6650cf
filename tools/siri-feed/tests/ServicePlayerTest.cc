// siri-feed play over loopback: a short two-day simulation written by synthetic-city and played
// into two listening ports. The clock file ends at the last day's end, the ground truth covers
// every call of the timetable synthetic-city wrote with the same aimed times, and every delivery
// is well-formed SIRI whose activities are the simulation's reports, on the port of their vehicle.
#include <expat.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "lib/xsduration/XsDuration.h"
#include "operators/vehicle/siri-convert/SiriFunctions.h"
#include "tools/siri-feed/ReportDelivery.h"
#include "tools/siri-feed/ServicePlayer.h"
#include "tools/siri-feed/SyntheticFleet.h"
#include "tools/siri-feed/tests/Listener.h"

namespace {

namespace fs = std::filesystem;
using namespace lumo;
using lumo::tools::testing::gunzip;
using lumo::tools::testing::Listener;

// The whole text is parsed in one call marked final, so an unclosed element fails too. The parser
// is freed before the result is returned.
bool wellFormed(const std::string& xml) {
  XML_Parser p = XML_ParserCreate(nullptr);
  const bool ok = XML_Parse(p, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(p);
  return ok;
}

// Returns the text of the first <element>…</element> in block, or "" when there is none. Because
// [^<]* stops at any '<', an element with children also gives "". Example:
// field("<A><B>x</B></A>", "B") is "x".
std::string field(const std::string& block, const std::string& element) {
  std::smatch m;
  return std::regex_search(block, m, std::regex("<" + element + ">([^<]*)</" + element + ">"))
             ? m[1].str()
             : "";
}

// Reads the whole file into a string. A file that cannot be opened gives an empty string, which
// then fails the comparison that uses it.
std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs synthetic-city and the player with the same service options, so both build the same
// simulation. It then checks, in turn, the clock file, the ground truth against dated_call, and
// every delivery against the simulation's reports.
TEST(ServicePlayer, PlaysTheDaysSyntheticCityWroteWithClockAndGroundTruth) {
  // The directory name carries the process id, and it is cleared first so that files left by an
  // earlier run under the same id cannot be read as this run's.
  const fs::path dir = fs::temp_directory_path() / ("siri-feed-play-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // The same vector is passed to synthetic-city and, below, to the player, so the timetable
  // written and the days played come from identical options.
  const std::vector<std::string> service = {
      "--date",           "2026-12-31",  "--days",        "2",  "--lines", "2",
      "--service-window", "07:00-07:20", "--headway-min", "10", "--seed",  "3"};
  std::string command = std::string(SYNTHETIC_CITY) + " --data-dir " + dir.string();
  for (const auto& a : service) command += " " + a;
  // The program's output is discarded. Any non-zero exit status stops the test here.
  ASSERT_EQ(std::system((command + " > /dev/null").c_str()), 0);

  Listener plain, gzip;
  std::vector<std::string> args = service;
  // Large speedups and a 5 ms tick keep two simulated days to a short run.
  for (const std::string& a :
       {std::string("--port"), std::to_string(plain.port()), std::string("--gzip-port"),
        std::to_string(gzip.port()), std::string("--speedup"), std::string("50000"),
        std::string("--night-speedup"), std::string("2000000"), std::string("--tick-ms"),
        std::string("5"), std::string("--clock-file"), (dir / "clock").string(),
        std::string("--truth"), (dir / "truth.csv").string()}) {
    args.push_back(a);
  }
  tools::PlayOptions options;
  std::string error;
  ASSERT_TRUE(tools::parsePlayOptions(args, options, error)) << error;
  tools::ServicePlayer player(options, nullptr);
  // play() returns an empty string on success and a reason otherwise, as the next test relies on.
  ASSERT_EQ(player.play(), "");
  const auto& days = player.simulation().days();

  // The clock ends 30 min after the last report, and no temporary file is left.
  char expected_clock[32];
  // Example: a last report at 1798700000.5 s gives "1798701800.500\n".
  std::snprintf(expected_clock, sizeof expected_clock, "%.3f\n",
                days.back().reports.back().time_s + 1800);
  EXPECT_EQ(slurp(dir / "clock"), expected_clock);
  EXPECT_FALSE(fs::exists(dir / "clock.tmp"));

  // The calls synthetic-city wrote, by (date, journey, stopseq).
  std::map<std::tuple<std::string, std::string, int>,
           std::tuple<std::string, long long, std::string>>
      calls;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "lumo.sqlite").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* q = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "SELECT date, datedvehiclejourneyref, stopseq, stopref, "
                               "aimedarrivaltime, journeypatternref FROM dated_call",
                               -1, &q, nullptr),
            SQLITE_OK);
  // The map is keyed by (date, journey ref, stopseq) and holds (stopref, aimed arrival as an
  // integer, journeypatternref). The truth file is matched against these keys and values.
  while (sqlite3_step(q) == SQLITE_ROW) {
    auto text = [&](int c) {
      return std::string(reinterpret_cast<const char*>(sqlite3_column_text(q, c)));
    };
    calls[{text(0), text(1), sqlite3_column_int(q, 2)}] = {text(3), sqlite3_column_int64(q, 4),
                                                           text(5)};
  }
  sqlite3_finalize(q);
  sqlite3_close(db);

  // Ground truth: one line per call written, the same stop and aimed arrival, in time order.
  std::ifstream truth(dir / "truth.csv");
  std::string line;
  std::getline(truth, line);
  EXPECT_EQ(line,
            "date,datedvehiclejourneyref,vehicle,stopseq,stopref,aimedarrival,arrival,departure");
  std::size_t truth_lines = 0;
  while (std::getline(truth, line)) {
    std::smatch m;
    // Each line must have eight fields, and the vehicle must be BUS followed by at least three
    // digits. A line that does not match stops the test and is printed.
    ASSERT_TRUE(std::regex_match(
        line, m,
        std::regex(
            "([0-9-]{10}),([^,]+),(BUS[0-9]{3,}),([0-9]+),([^,]+),([0-9]+),([0-9]+),([0-9]+)")))
        << line;
    const auto it = calls.find({m[1], m[2], std::stoi(m[4])});
    ASSERT_NE(it, calls.end()) << line;
    EXPECT_EQ(std::get<0>(it->second), m[5].str());
    EXPECT_EQ(std::get<1>(it->second), std::stoll(m[6]));
    // A call's arrival may equal its departure, but the departure may never come first.
    EXPECT_LE(std::stoll(m[7]), std::stoll(m[8]));
    ++truth_lines;
  }
  std::size_t cancelled_calls = 0;  // in the timetable, never run
  // run.journeys and timetable.journeys are indexed alike. A cancelled journey adds all its calls
  // here, since none of them reach the truth file.
  for (const auto& day : days) {
    for (std::size_t i = 0; i < day.run.journeys.size(); ++i) {
      if (day.run.journeys[i].cancelled)
        cancelled_calls += day.timetable.journeys[i].aimed_s.size();
    }
  }
  // Each written call is thus accounted for exactly once: either in the truth file or as a
  // cancelled call.
  EXPECT_EQ(truth_lines + cancelled_calls, calls.size());

  // Deliveries: well-formed, the reports of the simulation, each on its vehicle's port.
  std::map<std::tuple<std::string, std::string, std::string>, const serviceday::VehicleReport*>
      sent;
  std::size_t reports = 0;
  for (const auto& day : days) {
    reports += day.reports.size();
    for (const auto& r : day.reports) {
      const auto& j = day.timetable.journeys[r.journey];
      // The key holds the exact text the player is expected to write. Example: time_s
      // 1798700000.2504 rounds to 1798700000250 ms, giving "...00.250Z".
      sent[{day.timetable.date, j.ref,
            tools::isoUtc(static_cast<std::int64_t>(std::llround(r.time_s * 1000)))}] = &r;
    }
  }
  // The player's own count must match the number of reports, before any deliveries are checked.
  EXPECT_EQ(player.positionsSent(), reports);
  std::size_t activities = 0;
  std::set<std::string> plain_vehicles, gzip_vehicles;
  for (bool zipped : {false, true}) {
    SCOPED_TRACE(zipped ? "gzip" : "plain");
    const auto received = (zipped ? gzip : plain).received();
    EXPECT_GT(received.size(), 4u);
    for (const std::string& bytes : received) {
      const std::string xml = zipped ? gunzip(bytes) : bytes;
      ASSERT_TRUE(wellFormed(xml));
      // The lazy *? makes each activity a separate match instead of one match spanning all of
      // them.
      const std::regex activity("<VehicleActivity>[\\s\\S]*?</VehicleActivity>");
      for (auto a = std::sregex_iterator(xml.begin(), xml.end(), activity);
           a != std::sregex_iterator(); ++a, ++activities) {
        const std::string block = a->str();
        const std::string vehicle = field(block, "VehicleRef");
        // "BUS007" becomes 7 via substr(3). The player must have routed that vehicle to the port
        // this delivery arrived on.
        EXPECT_EQ(player.zipped(std::stoi(vehicle.substr(3))), zipped) << vehicle;
        (zipped ? gzip_vehicles : plain_vehicles).insert(vehicle);
        const std::string date = field(block, "DataFrameRef");
        const std::string journey = field(block, "DatedVehicleJourneyRef");
        const std::string recorded = field(block, "RecordedAtTime");
        FLQ::timestamp ts;
        // The SIRI conversion must accept the timestamp, not only this test's regex.
        ASSERT_TRUE(com::orvik::qrl::pendar::lumo::main::getTS(recorded, "RecordedAtTime", journey,
                                                               date, ts));
        const auto r = sent.find({date, journey, recorded});
        ASSERT_NE(r, sent.end()) << date << " " << journey << " " << recorded;
        EXPECT_NEAR(std::stod(field(block, "Latitude")), r->second->position.latitude, 1e-7);
        EXPECT_NEAR(std::stod(field(block, "Longitude")), r->second->position.longitude, 1e-7);
        // The tolerance of 1000 µs is the millisecond to which delays are written.
        const double delay_us =
            static_cast<double>(EXT::xstimeToMicroseconds(FLQ::rstring(field(block, "Delay"))));
        EXPECT_NEAR(delay_us, r->second->delay_s * 1e6, 1000);
        // at() throws if the delivered journey has no stop 1 in dated_call for that date.
        EXPECT_EQ(std::get<2>(calls.at({date, journey, 1})), field(block, "JourneyPatternRef"));
      }
    }
  }
  // Every report was looked up in sent above, so an equal total means every report was delivered
  // and none came twice.
  EXPECT_EQ(activities, reports);
  // Half the fleet each: every vehicle that ran, on its port.
  std::set<int> ran;
  std::size_t ran_zipped = 0;
  for (const auto& day : days) {
    for (const auto& r : day.reports) ran.insert(day.timetable.journeys[r.journey].vehicle);
  }
  for (int v : ran) ran_zipped += player.zipped(v) ? 1 : 0;
  EXPECT_GT(ran_zipped, 0u);
  EXPECT_EQ(gzip_vehicles.size(), ran_zipped);
  EXPECT_EQ(plain_vehicles.size(), ran.size() - ran_zipped);
  // The split is within one, e.g. 5 vehicles that ran give 2 or 3 zipped.
  EXPECT_LE(std::abs(static_cast<int>(ran.size()) - 2 * static_cast<int>(ran_zipped)), 1);
  // This is reached only if no ASSERT failed, so a failed run leaves its directory behind.
  fs::remove_all(dir);
}

TEST(ServicePlayer, ADeliveryNobodyTakesStopsThePlayWithItsReason) {
  int port = 0;
  {
    // The listener is destroyed at the end of the block, so nothing listens on the port it held.
    Listener closed;  // a port that was free a moment ago
    port = closed.port();
  }
  tools::PlayOptions options;
  options.service.days = 1;
  // A service of only 600 s keeps the play short before it reaches the first delivery.
  options.service.service_start_s = options.service.service_end_s - 600;
  options.port = port;
  // The player gives up after 0.3 s without a connection and returns its reason.
  options.connect_wait_s = 0.3;
  options.speedup = 1e6;
  tools::ServicePlayer player(options, nullptr);
  const std::string why = player.play();
  EXPECT_NE(why.find("port " + std::to_string(port) + " failed: cannot connect"), std::string::npos)
      << why;
}

TEST(ServicePlayer, WaitsForASourceToListenBeforeItsFirstDelivery) {
  int port = 0;
  {
    Listener probe;
    port = probe.port();
  }
  tools::PlayOptions options;
  options.service.days = 1;
  options.service.service_start_s = options.service.service_end_s - 600;
  options.port = port;
  options.speedup = 1e6;
  tools::ServicePlayer player(options, nullptr);
  std::string why = "not played";
  // why is written by the thread and read only after join().
  std::thread play([&] { why = player.play(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  {
    // This opens the earlier port 700 ms after play started.
    Listener late(port);
    // The join happens inside the scope, so the listener outlives the play.
    play.join();
    EXPECT_EQ(why, "");
    EXPECT_EQ(player.positionsSent(), player.simulation().days()[0].reports.size());
  }
}

TEST(ServicePlayer, DelaysAreWrittenAsXsDurations) {
  struct Case {
    double seconds;
    const char* text;
  };
  // -0.0004 rounds to 0 ms and is written without a sign. 3725.5 stays in seconds and is not split
  // into hours. The round trip for 75.25 gives 75250 × 1000 = 75250000 µs.
  const Case cases[] = {{0, "PT0.000S"},
                        {75.25, "PT75.250S"},
                        {-3, "-PT3.000S"},
                        {-0.0004, "PT0.000S"},
                        {3725.5, "PT3725.500S"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tools::xsDuration(c.seconds), c.text);
    EXPECT_EQ(EXT::xstimeToMicroseconds(FLQ::rstring(c.text)),
              std::llround(c.seconds * 1000) * 1000);
  }
}

}  // namespace
