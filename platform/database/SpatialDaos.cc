// Data-access methods of the spatial reference loads: class SpatialReferenceDAO, one query method
// per source of shapeConstructor::spatialLoader, named after the source. Tables and columns:
// docs/database.md ("Spatial reference data"). Each query is streamed by its source.
//
// Grouped results carry their group's row count as a window count (COUNT(*) OVER (PARTITION BY
// key)) on every row, so a group's count always equals the rows the query returns for it, and are
// ordered by key and then as the consumer's list needs them: route links by routelinkseq, a
// shape's stop links by stoplinkseq, a pattern's shapes newest first (createdat, then id, both
// descending, so shapes of equal time keep one order). Assigned stop links are one row per stop
// pair (the table's key). The ungrouped results are ordered by their key, for a repeatable load.
#include "platform/database/DaoRegistry.h"
#include "platform/database/QueryMethod.h"

namespace lumo::database {
namespace {

constexpr const char* kDao = "SpatialReferenceDAO";

std::unique_ptr<QueryMethod> query(const char* sql, const char* output_type) {
  return std::make_unique<QueryMethod>(sql, std::vector<std::string>{}, output_type);
}

}  // namespace

LUMO_REGISTER_DAO(kDao, "stopLink",
                  query("SELECT id, startstopref, endstopref, isdefault, startoffset, endoffset"
                        " FROM stop_link ORDER BY id",
                        "tuple<int64 id,ustring startStopRef,ustring endStopRef,"
                        "ustring isDefault,float64 startOffset,float64 endOffset>"));

LUMO_REGISTER_DAO(kDao, "stopLinkRouteLink",
                  query("SELECT s.stoplinkref,"
                        " COUNT(*) OVER (PARTITION BY s.stoplinkref) AS routelinkcount,"
                        " s.routelinkseq, s.routelinkref, r.startpointref, r.endpointref,"
                        " r.length"
                        " FROM stop_link_route_link s"
                        " JOIN route_link r ON r.routelinkref = s.routelinkref"
                        " ORDER BY s.stoplinkref, s.routelinkseq",
                        "tuple<int64 stopLinkRef,int32 routeLinkCount,int32 routeLinkSeq,"
                        "int64 routeLinkRef,int64 startPointRef,int64 endPointRef,"
                        "float64 length>"));

LUMO_REGISTER_DAO(kDao, "journeyPatternAssignedStopLinkDetail",
                  query("SELECT journeypatternref,"
                        " COUNT(*) OVER (PARTITION BY journeypatternref) AS \"count\","
                        " startstopref, endstopref, stoplinkref"
                        " FROM journey_pattern_stop_link"
                        " ORDER BY journeypatternref, startstopref, endstopref",
                        "tuple<ustring journeyPatternRef,int32 count,ustring startStopRef,"
                        "ustring endStopRef,int64 stopLinkRef>"));

LUMO_REGISTER_DAO(kDao, "pointPosition",
                  query("SELECT pointref, latitude, longitude FROM spatial_point"
                        " ORDER BY pointref",
                        "tuple<int64 pointRef,float64 latitude,float64 longitude>"));

LUMO_REGISTER_DAO(kDao, "busStopPosition",
                  query("SELECT stopref, latitude, longitude FROM bus_stop ORDER BY stopref",
                        "tuple<ustring stopRef,float64 latitude,float64 longitude>"));

LUMO_REGISTER_DAO(kDao, "journeyPatternShape",
                  query("SELECT journeypatternref,"
                        " COUNT(*) OVER (PARTITION BY journeypatternref) AS \"count\","
                        " id, journeyshaperef"
                        " FROM journey_pattern_shape"
                        " ORDER BY journeypatternref, createdat DESC, id DESC",
                        "tuple<ustring journeyPatternRef,int32 count,int64 id,"
                        "int64 journeyShapeRef>"));

LUMO_REGISTER_DAO(kDao, "journeyShapeStopLink",
                  query("SELECT journeyshaperef,"
                        " COUNT(*) OVER (PARTITION BY journeyshaperef) AS stoplinkcount,"
                        " stoplinkseq, stoplinkref"
                        " FROM journey_shape_stop_link"
                        " ORDER BY journeyshaperef, stoplinkseq",
                        "tuple<int64 journeyShapeRef,int32 stopLinkCount,int32 stopLinkSeq,"
                        "int64 stopLinkRef>"));

}  // namespace lumo::database
