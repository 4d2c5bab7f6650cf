// The city a PacedFeed fleet drives in: the network of its lines and the dated calls of its
// journeys on one day, written through the database layer, so that the day's refresh at lumo's
// start gives every journey of the fleet a shape (and the projection and the forecasts work on it).
#pragma once

#include <cstdint>
#include <string>

#include "platform/database/Connection.h"

namespace lumobench {

struct CityOptions {
  int vehicles = 10000;  // BUS000 .. BUS<vehicles - 1>
  int lines = 4;
  std::string date;  // service date YYYY-MM-DD
  // The fleet is at its starting offsets at this time (seconds since the epoch, UTC); journey j of
  // a vehicle runs from start + (j - 1) * 750 s on, give or take its starting offset.
  std::int64_t start_unix_s = 0;
  int journeys_per_vehicle = 2;
};

// Writes the network into a database without one and the day's dated calls. Returns the number of
// dated calls written. Throws what the database layer throws.
std::size_t writeFleetCity(lumo::database::Connection& connection, const CityOptions& options);

}  // namespace lumobench
