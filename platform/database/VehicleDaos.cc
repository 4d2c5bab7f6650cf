// Data-access methods of the vehicle feed: the tables vehicle_activity and projected_activity,
// one row per VehicleActivityRow and ProjectedActivityRow, columns named after their attributes.
#include "platform/database/DaoRegistry.h"
#include "platform/database/InsertMethod.h"
#include "platform/database/QueryMethod.h"

namespace lumo::database {
namespace {

// Columns of vehicle_activity, shared by its insert and its select so both name the same eight
// columns in the same order, which is also the order kVehicleActivityRow lists its attributes in.
const std::vector<std::string> kVehicleActivityColumns = {
    "recordTime", "validTime", "datedVehicleJourneyRef", "longitude", "latitude", "delay",
    "vehicle",    "atStop"};

// Columns of projected_activity, seventeen of them; in this file they serve its insert alone, as
// no select is registered for that table.
const std::vector<std::string> kProjectedActivityColumns = {"datedVehicleJourneyRef",
                                                            "dataFrameRef",
                                                            "vehicle",
                                                            "recordTime",
                                                            "rawLongitude",
                                                            "rawLatitude",
                                                            "projectedLongitude",
                                                            "projectedLatitude",
                                                            "projectedOffset",
                                                            "distance",
                                                            "atStop",
                                                            "speed",
                                                            "onRoute",
                                                            "delay",
                                                            "validFlag",
                                                            "timeOffset",
                                                            "nearestStopID"};

// The tuple type of a vehicle_activity row read back by selectAll: the coordinates are float64,
// delay and atStop rstring, the times timestamp and the references ustring.
constexpr const char* kVehicleActivityRow =
    "tuple<timestamp recordTime,timestamp validTime,ustring datedVehicleJourneyRef,"
    "float64 longitude,float64 latitude,rstring delay,ustring vehicle,rstring atStop>";

// Builds, for example, "SELECT a, b FROM t ORDER BY id" from selectAll("t", {"a", "b"}); the names
// go in unquoted, exactly as given.
std::string selectAll(const std::string& table, const std::vector<std::string>& columns) {
  std::string sql = "SELECT ";
  // The separator precedes every column but the first, so no comma is left over at either end.
  for (std::size_t i = 0; i < columns.size(); ++i) sql += (i ? ", " : "") + columns[i];
  // Sorting by id, which is not among the returned columns, gives the rows back in id order.
  return sql + " FROM " + table + " ORDER BY id";
}

}  // namespace

LUMO_REGISTER_DAO("VehicleActivityDAO", "insert",
                  std::make_unique<InsertMethod>("vehicle_activity", kVehicleActivityColumns));
// The SELECT text is built here from the same column list the insert above uses.
LUMO_REGISTER_DAO("VehicleActivityDAO", "selectAll",
                  std::make_unique<QueryMethod>(selectAll("vehicle_activity",
                                                          kVehicleActivityColumns),
                                                std::vector<std::string>{}, kVehicleActivityRow));
LUMO_REGISTER_DAO("ProjectedActivityDAO", "insert",
                  std::make_unique<InsertMethod>("projected_activity", kProjectedActivityColumns));

}  // namespace lumo::database
