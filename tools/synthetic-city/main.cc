// synthetic-city: writes one consistent synthetic city into lumo's database: the network of its
// lines (tools/service-day/CityNetwork.h: points, route links, stops, stop links, each pattern's
// stop links, as docs/database.md tells a user to load them) and the dated calls of
// D consecutive service days, the timetable that `siri-feed play` with the same service-day
// options plays (tools/service-day), so that the daily refresh loads each day and the feed drives
// on it.
//
//   synthetic-city [--data-dir DIR] [--db-name NAME] [--backend sqlite|postgresql]
//                  [--url jdbc:zenbase://HOST:PORT/DB:currentSchema=SCHEMA;] [--user USER]
//                  [--password-file FILE] [--with-rejections] [service-day options]
//
// Service-day options: --date, --days, --lines, --service-window, --headway-min, --seed (see
// tools/service-day/ServiceDayOptions.h). Defaults: SQLite file DIR/NAME.sqlite (data, lumo).
// `--with-rejections` adds to the first day one journey of each kind the validation rejects. No
// shapes are written: the first refresh creates them. A rerun replaces the days' calls; a network
// already present (the city's last journey pattern has stop links) is kept. Prints its counts; exit
// status 0, or 2 with the reason on standard error.
#include <soci/soci.h>

#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "platform/database/ConnectionPool.h"
#include "tools/database-options/DatabaseOptions.h"
#include "tools/service-day/ServiceSimulation.h"
#include "tools/synthetic-city/ServiceDayRows.h"
#include "tools/synthetic-city/TimetableRows.h"
#include "tools/synthetic-city/network/SpatialTables.h"

namespace {

using namespace lumo;

constexpr char kUsage[] =
    "usage: synthetic-city [--data-dir DIR] [--db-name NAME] [--backend sqlite|postgresql]\n"
    "                      [--url jdbc:zenbase://HOST:PORT/DB:currentSchema=SCHEMA;] [--user USER]\n"
    "                      [--password-file FILE] [--with-rejections] [service-day options]\n"
    "       synthetic-city --help\n"
    "\n"
    "Writes a simulated city into lumo's database (default SQLite file data/lumo.sqlite): the\n"
    "network of its lines and the timetables of its service days, those `siri-feed play` with the\n"
    "same service-day options plays. A network already there is kept; a rerun replaces the days'\n"
    "calls. --with-rejections adds to the first day one journey of each kind the validation\n"
    "rejects. Exit status 0, or 2 with the reason.\n"
    "Service-day options:\n";

void printUsage(std::ostream& out) { out << kUsage << serviceday::serviceDayUsage(); }

int usage(const std::string& why) {
  std::cerr << "synthetic-city: " << why << "\n";
  printUsage(std::cerr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  tools::OptionMap opt = tools::databaseOptionDefaults();
  serviceday::ServiceDayOptions service;
  bool with_rejections = false;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    printUsage(std::cout);
    return 0;
  }
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string error;
    const auto parsed = serviceday::parseServiceDayOption(args, i, service, error);
    if (parsed == serviceday::OptionParse::kBad) return usage(error);
    if (parsed == serviceday::OptionParse::kTaken) continue;
    if (args[i] == "--with-rejections") {
      with_rejections = true;
    } else if (opt.count(args[i]) && i + 1 < args.size()) {
      opt[args[i]] = args[i + 1];
      ++i;
    } else {
      return usage("unknown option or missing value: " + args[i]);
    }
  }
  try {
    database::ConnectionPool pool(tools::dataSourceOf(opt), 1);
    auto lease = pool.acquire();

    const serviceday::ServiceSimulation simulation(service);
    const serviceday::CityNetwork& network = simulation.city().network();
    const std::string& last_pattern = network.patterns().back().journey_pattern_ref;
    int present = 0;
    *lease << "SELECT COUNT(*) FROM journey_pattern_stop_link WHERE journeypatternref = :p",
        soci::use(last_pattern), soci::into(present);
    std::size_t network_rows = 0;
    if (present == 0) network_rows = tools::writeSpatialTables(lease.connection(), network.rows());

    std::size_t shared = 0;
    std::map<std::int64_t, int> served;
    for (const auto& row : network.rows().assigned) ++served[row.stopLinkRef];
    for (const auto& [link, patterns] : served) shared += patterns > 1 ? 1 : 0;
    std::cout << "synthetic-city: " << pool.source().describe() << "\n"
              << "  network: " << simulation.city().lines().back().line + 1 << " lines, "
              << network.patterns().size() << " journey patterns, " << network.rows().stops.size()
              << " stops, " << served.size() << " stop links (" << shared
              << " shared by several patterns), "
              << (present == 0 ? std::to_string(network_rows) + " rows written"
                               : std::string("already present, kept"))
              << "\n";
    for (const serviceday::SimulatedDay& day : simulation.days()) {
      tools::Timetable rows = tools::serviceDayRows(simulation.city(), day.timetable);
      if (with_rejections && &day == &simulation.days().front()) {
        const serviceday::CityPattern& first = network.patterns().front();
        tools::Timetable extra =
            tools::rejectedJourneys(day.timetable.date, day.timetable.midnight_s,
                                    first.journey_pattern_ref, first.stop_refs);
        rows.calls.insert(rows.calls.end(), extra.calls.begin(), extra.calls.end());
        rows.journeys += extra.journeys;
        rows.rejected = extra.rejected;
      }
      const std::size_t calls = tools::writeTimetable(lease.connection(), day.timetable.date, rows);
      std::size_t cancelled = 0;
      for (const auto& j : day.run.journeys) cancelled += j.cancelled ? 1 : 0;
      std::cout << "  timetable " << day.timetable.date << ": " << rows.journeys
                << " dated vehicle journeys (" << rows.rejected << " to be rejected, " << cancelled
                << " cancelled: never run), " << calls << " dated calls, " << day.reports.size()
                << " positions to play\n";
    }
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "synthetic-city: " << e.what() << "\n";
    return 2;
  }
}
