/*
 * Builds a synthetic fleet from the line and vehicle counts and derives its network with default
 * network options. It writes the spatial tables first, then generates the day's timetable from the
 * fleet, the network and the timing options. That timetable is written under the service date, and
 * the number writeTimetable returns is passed back.
 */
#include "bench/system/FleetCity.h"

#include "tools/siri-feed/SyntheticFleet.h"
#include "tools/synthetic-city/TimetableRows.h"
#include "tools/synthetic-city/network/SpatialTables.h"

namespace lumobench {

std::size_t writeFleetCity(lumo::database::Connection& connection, const CityOptions& options) {
  lumo::tools::FleetOptions fleet_options;
  fleet_options.lines = options.lines;
  fleet_options.vehicles = options.vehicles;
  const lumo::tools::SyntheticFleet fleet(fleet_options);
  const auto network = lumo::tools::SyntheticNetwork::onFleet(
      fleet, fleet_options, com::orvik::qrl::pendar::lumo::main::testing::NetworkOptions{});
  lumo::tools::writeSpatialTables(connection, network);
  lumo::tools::TimetableOptions timetable;
  timetable.date = options.date;
  timetable.start_unix_s = options.start_unix_s;
  timetable.journeys_per_vehicle = options.journeys_per_vehicle;
  return lumo::tools::writeTimetable(
      connection, options.date,
      lumo::tools::makeTimetable(fleet, fleet_options, network, timetable));
}

}  // namespace lumobench
