// Writes a generated network (SyntheticNetwork) into the spatial tables of the database, as a
// user's own network would be loaded (docs/database.md, "Loading your own timetable and network"),
// so that the seven spatial loaders read it back.
//
// writeSpatialTables fills the reference tables: spatial_point, bus_stop, route_link, stop_link,
// stop_link_route_link and journey_pattern_stop_link. writeJourneyShapes fills the shape tables
// that the daily refresh otherwise fills: one journey_shape per pattern (id = the pattern's
// journeyShapeRef, mileage = the offset of its last stop), its journey_shape_stop_link rows and
// one journey_pattern_shape row whose id is also the journeyShapeRef (the generator numbers every
// pattern's shape 1 within its pattern, which the table's key cannot hold).
//
// Each call writes in one transaction through the batch insert of platform/database (COPY on
// PostgreSQL, multi-row statements on SQLite), all values bound, and on PostgreSQL moves the id
// sequences of the shape tables past the ids written. The tables must be empty of these ids.
// Throws what the database layer throws; nothing is written then. One thread per connection.
#pragma once

#include <cstddef>

#include "operators/shape/shape-functions/testing/NetworkGenerator.h"
#include "platform/database/Connection.h"
#include "tools/service-day/CityNetwork.h"

namespace lumo::tools {

using SyntheticNetwork = com::orvik::qrl::pendar::lumo::main::testing::SyntheticNetwork;

// Returns the number of rows written.
std::size_t writeSpatialTables(database::Connection& connection, const SyntheticNetwork& network);
// The same from the rows themselves (the simulated city's network, tools/service-day).
std::size_t writeSpatialTables(database::Connection& connection,
                               const serviceday::CityNetworkRows& rows);
// `created_at`: the createdat of every shape written (any unit the deployment compares; the
// loaders only order by it).
std::size_t writeJourneyShapes(database::Connection& connection, const SyntheticNetwork& network,
                               long long created_at);

}  // namespace lumo::tools
