// synthetic-city: writes one consistent synthetic city into lumo's database: the network of the
// siri-feed fleet's lines (points, route links, stops, stop links, each pattern's stop links) and
// the dated calls of one day, so that the daily refresh loads it and the feed drives on it.
//
//   synthetic-city [--data-dir DIR] [--db-name NAME] [--backend sqlite|postgresql]
//                  [--url jdbc:zenbase://HOST:PORT/DB:currentSchema=SCHEMA;] [--user USER]
//                  [--password-file FILE] [--lines N] [--vehicles N] [--date YYYY-MM-DD]
//                  [--start-unix-s S] [--journeys-per-vehicle N] [--with-rejections]
//
// Defaults: SQLite file DIR/NAME.sqlite (data, lumo), the feed's defaults (4 lines, 20 vehicles),
// date 2026-12-14 starting at its midnight UTC, 2 journeys per vehicle. No shapes are written: the
// first refresh creates them. A rerun replaces the day's calls; a network already present (pattern
// JP1 has stop links) is kept. Prints its counts; exit status 0, or 2 with the reason on standard
// error.
#include <soci/soci.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <string>

#include "platform/database/ConnectionPool.h"
#include "platform/database/ConnectionUrl.h"
#include "platform/database/Secret.h"
#include "platform/database/TimetableDaos.h"
#include "tools/synthetic-city/TimetableRows.h"
#include "tools/synthetic-city/network/SpatialTables.h"

namespace {

using namespace lumo;

int usage(const std::string& why) {
  std::cerr << "synthetic-city: " << why << "\n(see the header of tools/synthetic-city/main.cc)\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> opt = {{"--data-dir", "data"},
                                            {"--db-name", "lumo"},
                                            {"--backend", "sqlite"},
                                            {"--url", ""},
                                            {"--user", ""},
                                            {"--password-file", ""},
                                            {"--lines", "4"},
                                            {"--vehicles", "20"},
                                            {"--date", "2026-12-14"},
                                            {"--start-unix-s", ""},
                                            {"--journeys-per-vehicle", "2"}};
  bool with_rejections = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--with-rejections") {
      with_rejections = true;
    } else if (opt.count(a) && i + 1 < argc) {
      opt[a] = argv[++i];
    } else {
      return usage("unknown option or missing value: " + a);
    }
  }
  try {
    if (!database::isServiceDate(opt["--date"])) return usage("--date is no YYYY-MM-DD date");
    database::ConnectionUrl url;
    url.database = opt["--db-name"];
    if (!opt["--url"].empty()) {
      auto parsed = database::ConnectionUrl::parse(opt["--url"]);
      if (!parsed) return usage("--url cannot be read");
      url = *parsed;
    }
    database::DataSourceOptions source;
    source.backend = opt["--backend"];
    source.data_directory = opt["--data-dir"];
    source.user = opt["--user"];
    source.password = database::resolvePassword("", "", opt["--password-file"]);
    database::ConnectionPool pool(database::DataSource::resolve(url, source), 1);
    auto lease = pool.acquire();

    tools::FleetOptions fleet_options;
    fleet_options.lines = std::stoi(opt["--lines"]);
    fleet_options.vehicles = std::stoi(opt["--vehicles"]);
    const tools::SyntheticFleet fleet(fleet_options);
    const auto network = tools::SyntheticNetwork::onFleet(
        fleet, fleet_options, com::orvik::qrl::pendar::lumo::main::testing::NetworkOptions{});

    int present = 0;
    *lease << "SELECT COUNT(*) FROM journey_pattern_stop_link WHERE journeypatternref = 'JP1'",
        soci::into(present);
    std::size_t network_rows = 0;
    if (present == 0) network_rows = tools::writeSpatialTables(lease.connection(), network);

    tools::TimetableOptions timetable_options;
    timetable_options.date = opt["--date"];
    if (!opt["--start-unix-s"].empty()) {
      timetable_options.start_unix_s = std::stoll(opt["--start-unix-s"]);
    } else {
      std::tm tm{};
      strptime(timetable_options.date.c_str(), "%Y-%m-%d", &tm);
      timetable_options.start_unix_s = timegm(&tm);
    }
    timetable_options.journeys_per_vehicle = std::stoi(opt["--journeys-per-vehicle"]);
    timetable_options.with_rejections = with_rejections;
    const auto timetable = tools::makeTimetable(fleet, fleet_options, network, timetable_options);
    const std::size_t calls =
        tools::writeTimetable(lease.connection(), timetable_options.date, timetable);

    std::size_t stops = 0;
    for (const auto& p : network.patterns()) stops += p.stopRefs.size();
    std::cout << "synthetic-city: " << pool.source().describe() << "\n"
              << "  network: " << network.patterns().size() << " journey patterns, " << stops
              << " stops, "
              << (present == 0 ? std::to_string(network_rows) + " rows written"
                               : std::string("already present, kept"))
              << "\n  timetable " << timetable_options.date << ": " << timetable.journeys
              << " dated vehicle journeys (" << timetable.rejected << " to be rejected), " << calls
              << " dated calls\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "synthetic-city: " << e.what() << "\n";
    return 2;
  }
}
