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
//
// Positions (points, bus stops) that are no WGS84 position in degrees, a coordinate out of range,
// infinite, NaN, NULL or a text that is no number, leave after the good ones, ordered by key, with
// both coordinates NaN: the shape constructor refuses them by their key. SQLite keeps a text such as
// 'NaN' in a REAL column as text, and its driver would read it as 0.0, a place on the map; a text
// compares above every number, so the range test in SQL sees it on both backends.
#include <vector>

#include "platform/database/DaoRegistry.h"
#include "platform/database/QueryMethod.h"

namespace lumo::database {
namespace {

constexpr const char* kDao = "SpatialReferenceDAO";

std::unique_ptr<QueryMethod> query(const char* sql, const char* output_type) {
  return std::make_unique<QueryMethod>(sql, std::vector<std::string>{}, output_type);
}

class PositionQuery final : public DaoMethod {
 public:
  PositionQuery(const std::string& table, const std::string& key, const char* output_type)
      : positioned_("SELECT " + key + ", latitude, longitude FROM " + table + " WHERE " +
                        kPositioned + " ORDER BY " + key,
                    {}, output_type),
        // The text 'NaN' has no declared type on either backend: it reads as the number NaN.
        refused_("SELECT " + key + ", 'NaN' AS latitude, 'NaN' AS longitude FROM " + table +
                     " WHERE CASE WHEN " + kPositioned + " THEN 0 ELSE 1 END = 1 ORDER BY " + key,
                 {}, output_type) {}

  bool batched() const override { return false; }

  // Both results in hand before the first record leaves, as run() promises.
  void run(soci::session& session, const FLQ::Tuple* input, const Emit& emit) const override {
    std::vector<std::unique_ptr<FLQ::Tuple>> held;
    const Emit hold = [&held](const FLQ::Tuple& r, FLQ::uint32) { held.push_back(r.clone()); };
    positioned_.run(session, input, hold);
    refused_.run(session, input, hold);
    for (const auto& r : held) emit(*r, 0);
  }

  void stream(soci::session& session, const FLQ::Tuple* input, const Emit& emit) const override {
    positioned_.stream(session, input, emit);
    refused_.stream(session, input, emit);
  }

 private:
  static constexpr const char* kPositioned =
      "latitude BETWEEN -90 AND 90 AND longitude BETWEEN -180 AND 180";
  QueryMethod positioned_;
  QueryMethod refused_;
};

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
                  std::make_unique<PositionQuery>(
                      "spatial_point", "pointref",
                      "tuple<int64 pointRef,float64 latitude,float64 longitude>"));

LUMO_REGISTER_DAO(kDao, "busStopPosition",
                  std::make_unique<PositionQuery>(
                      "bus_stop", "stopref",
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
