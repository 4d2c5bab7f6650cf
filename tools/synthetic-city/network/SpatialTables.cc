// Table rows written, per table, from the generator's records (columns are the lower-cased
// attribute names):
//   spatial_point         PointPositionRow        pointRef, latitude, longitude
//   bus_stop              BusStopPositionRow      stopRef, latitude, longitude
//   route_link            RouteLink               routeLinkRef, startPointRef, endPointRef, length
//   stop_link             StopLinkRow             all six attributes
//   stop_link_route_link  StopLinkRouteLinkRow    stopLinkRef, routeLinkSeq, routeLinkRef
//   journey_pattern_stop_link  AssignedStopLinkRow  journeyPatternRef, startStopRef, endStopRef,
//                                                  stopLinkRef
//   journey_shape_stop_link  JourneyShapeStopLinkRow  journeyShapeRef, stopLinkSeq, stopLinkRef
//   journey_shape, journey_pattern_shape: records of this file (ShapeTableRow,
//                                          PatternShapeTableRow)
#include "tools/synthetic-city/network/SpatialTables.h"

#include <soci/soci.h>

#include <string>
#include <vector>

#include "platform/database/InsertMethod.h"

namespace lumo::tools {
namespace {

namespace rec = com::orvik::qrl::pendar::lumo::main;

// One journey_shape row; the FLQ_TUPLE schema names the attributes that insert() passes as
// columns.
struct ShapeTableRow : FLQ::TupleBase<ShapeTableRow> {
  FLQ::int64 id = 0;
  FLQ::float64 mileage = 0;
  FLQ::int64 createdAt = 0;
  FLQ_TUPLE(ShapeTableRow, "tuple<int64 id,float64 mileage,int64 createdAt>", id, mileage,
            createdAt)
};

// One journey_pattern_shape row; writeJourneyShapes gives it the same id as its shape.
struct PatternShapeTableRow : FLQ::TupleBase<PatternShapeTableRow> {
  FLQ::int64 id = 0;
  FLQ::ustring journeyPatternRef;
  FLQ::int64 journeyShapeRef = 0;
  FLQ::int64 createdAt = 0;
  FLQ_TUPLE(PatternShapeTableRow,
            "tuple<int64 id,ustring journeyPatternRef,int64 journeyShapeRef,int64 createdAt>", id,
            journeyPatternRef, journeyShapeRef, createdAt)
};

// Batches bound the memory a COPY or statement list takes, not the transaction.
constexpr std::size_t kBatchRows = 5000;

// Writes all rows through one InsertMethod in batches of kBatchRows, naming the columns in the
// order given. It returns rows.size(), so an empty vector writes nothing and returns 0.
template <class Row>
std::size_t insert(database::Connection& connection, const char* table,
                   std::vector<std::string> attributes, const std::vector<Row>& rows) {
  const database::InsertMethod method(table, std::move(attributes));
  std::vector<const FLQ::Tuple*> view;
  view.reserve(kBatchRows);
  for (std::size_t at = 0; at < rows.size(); at += kBatchRows) {
    view.clear();
    for (std::size_t i = at; i < rows.size() && i < at + kBatchRows; ++i) view.push_back(&rows[i]);
    method.write(connection, view);
  }
  return rows.size();
}

bool onPostgres(const database::Connection& connection) {
  return connection.session().get_backend_name() == "postgresql";
}

}  // namespace

// Builds the rows from the generator: route links are concatenated in pattern order, and the other
// tables come from the network's row accessors. Writing is then done by the overload below.
std::size_t writeSpatialTables(database::Connection& connection, const SyntheticNetwork& network) {
  serviceday::CityNetworkRows rows;
  for (const auto& pattern : network.patterns()) {
    rows.route_links.insert(rows.route_links.end(), pattern.routeLinks.begin(),
                            pattern.routeLinks.end());
  }
  rows.points = network.pointRows();
  rows.stops = network.busStopRows();
  rows.stop_links = network.stopLinkRows();
  rows.stop_link_route_links = network.stopLinkRouteLinkRows();
  rows.assigned = network.assignedStopLinkRows();
  return writeSpatialTables(connection, rows);
}

std::size_t writeSpatialTables(database::Connection& connection,
                               const serviceday::CityNetworkRows& rows) {
  // One transaction covers all six tables, so a failure on any of them leaves none written.
  soci::transaction tx(connection.session());
  // n is the total of rows over all tables, which is the value the caller prints.
  std::size_t n = 0;
  n += insert(connection, "spatial_point", {"pointRef", "latitude", "longitude"}, rows.points);
  n += insert(connection, "bus_stop", {"stopRef", "latitude", "longitude"}, rows.stops);
  n += insert(connection, "route_link", {"routeLinkRef", "startPointRef", "endPointRef", "length"},
              rows.route_links);
  n += insert(connection, "stop_link",
              {"id", "startStopRef", "endStopRef", "isDefault", "startOffset", "endOffset"},
              rows.stop_links);
  n += insert(connection, "stop_link_route_link", {"stopLinkRef", "routeLinkSeq", "routeLinkRef"},
              rows.stop_link_route_links);
  n += insert(connection, "journey_pattern_stop_link",
              {"journeyPatternRef", "startStopRef", "endStopRef", "stopLinkRef"}, rows.assigned);
  tx.commit();
  return n;
}

// Writes one shape per pattern, identified by the pattern's journeyShapeRef. Every row shares the
// same created_at. The pattern-to-shape row reuses that ref as its own id.
std::size_t writeJourneyShapes(database::Connection& connection, const SyntheticNetwork& network,
                               long long created_at) {
  std::vector<ShapeTableRow> shapes;
  std::vector<PatternShapeTableRow> uses;
  for (const auto& pattern : network.patterns()) {
    ShapeTableRow& shape = shapes.emplace_back();
    shape.id = pattern.journeyShapeRef;
    // The mileage is the last stop's offset, or 0 for a pattern without stops.
    shape.mileage = pattern.stopOffsets_m.empty() ? 0 : pattern.stopOffsets_m.back();
    shape.createdAt = created_at;
    PatternShapeTableRow& use = uses.emplace_back();
    use.id = pattern.journeyShapeRef;
    use.journeyPatternRef = pattern.journeyPatternRef;
    use.journeyShapeRef = pattern.journeyShapeRef;
    use.createdAt = created_at;
  }
  soci::transaction tx(connection.session());
  std::size_t n = 0;
  n += insert(connection, "journey_shape", {"id", "mileage", "createdAt"}, shapes);
  // The shape's stop links come straight from the network and are not built here.
  n +=
      insert(connection, "journey_shape_stop_link",
             {"journeyShapeRef", "stopLinkSeq", "stopLinkRef"}, network.journeyShapeStopLinkRows());
  n += insert(connection, "journey_pattern_shape",
              {"id", "journeyPatternRef", "journeyShapeRef", "createdAt"}, uses);
  // Example: if ids 1 to 3 were written, the sequence is set to 3, so the next generated id is 4.
  // Other backends skip this step.
  if (onPostgres(connection)) {
    // Ids written by hand leave the identity sequences behind; the refresh numbers on from them.
    for (const char* table : {"journey_shape", "journey_pattern_shape"}) {
      connection.session() << "SELECT setval(pg_get_serial_sequence('" + std::string(table) +
                                  "', 'id'), (SELECT MAX(id) FROM " + table + "))";
    }
  }
  // All three tables and the sequence updates commit together.
  tx.commit();
  return n;
}

}  // namespace lumo::tools
