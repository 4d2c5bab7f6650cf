// Tables read (docs/database.md): journey_pattern_shape (id, journeypatternref, journeyshaperef),
// journey_shape_stop_link (journeyshaperef, stoplinkseq, stoplinkref), stop_link, the route links
// of each stop link (stop_link_route_link by routelinkseq, joined with route_link), bus_stop.
#include "operators/history/trajectory-store/ShapeMilestones.h"

#include <soci/soci.h>

#include "operators/history/trajectory-store/RowValues.h"
#include "operators/shape/shape-functions/MileStones.h"
#include "operators/shape/shape-functions/StopList.h"
#include "records/SpatialCache.h"

namespace JourneyShapeHistory {

namespace lumo = com::orvik::qrl::pendar::lumo::main;

// Fills a SpatialCache with the shape's stop links in sequence order, their route links and their
// stop positions, then builds stops and milestones from it. Returns nullopt when no
// journey_pattern_shape row matches, its journeyshaperef is NULL, the shape has no stop links, or
// GetStopList fails.
std::optional<ShapeMilestones> LoadShapeMilestones(soci::session& session, FLQ::int64 shape_id,
                                                   FLQ::int32 sample_interval) {
  ShapeMilestones out;
  long long shape_ref = 0;
  // Copied so the value is bound as long long.
  long long id = shape_id;
  soci::indicator found = soci::i_null;
  session << "SELECT journeypatternref, journeyshaperef FROM journey_pattern_shape WHERE id = :i",
      soci::into(out.journeyPatternRef), soci::into(shape_ref, found), soci::use(id);
  // got_data() is false when no row matched; found stays non-ok when journeyshaperef is NULL.
  if (!session.got_data() || found != soci::i_ok) return std::nullopt;

  lumo::SpatialCache cache;
  FLQ::list<FLQ::int64> links;
  {
    soci::rowset<soci::row> rows =
        (session.prepare
             << "SELECT l.id, l.startstopref, l.endstopref, l.isdefault, l.startoffset, l.endoffset"
                " FROM journey_shape_stop_link s JOIN stop_link l ON l.id = s.stoplinkref"
                " WHERE s.journeyshaperef = :r ORDER BY s.stoplinkseq",
         soci::use(shape_ref));
    for (const soci::row& r : rows) {
      lumo::StopLinkDetail d;
      d.id = integerAt(r, 0);
      d.startStopRef = r.get<std::string>(1);
      d.endStopRef = r.get<std::string>(2);
      d.isDefault = r.get<std::string>(3);
      d.startOffset = realAt(r, 4);
      d.endOffset = realAt(r, 5);
      // `links` keeps the stoplinkseq order that GetStopList receives; the map is keyed by id
      // only.
      links.push_back(d.id);
      cache.stopLinkMap.emplace(d.id, std::move(d));
    }
  }
  for (auto& [link_id, detail] : cache.stopLinkMap) {
    long long link = link_id;
    soci::rowset<soci::row> rows =
        (session.prepare
             << "SELECT r.routelinkref, r.startpointref, r.endpointref, r.length"
                " FROM stop_link_route_link s JOIN route_link r ON r.routelinkref = s.routelinkref"
                " WHERE s.stoplinkref = :l ORDER BY s.routelinkseq",
         soci::use(link));
    // Route links are appended in routelinkseq order.
    for (const soci::row& r : rows) {
      lumo::RouteLink& rl = detail.routeLinks.emplace_back();
      rl.routeLinkRef = integerAt(r, 0);
      rl.startPointRef = integerAt(r, 1);
      rl.endPointRef = integerAt(r, 2);
      rl.length = realAt(r, 3);
    }
    // A stop shared by two links is queried twice; emplace keeps the first position. A stop with
    // no bus_stop row gets no entry.
    for (const FLQ::ustring* stop : {&detail.startStopRef, &detail.endStopRef}) {
      const std::string ref = stop->toUTF8();
      lumo::LatLon position;
      session << "SELECT latitude, longitude FROM bus_stop WHERE stopref = :s",
          soci::into(position.latitude), soci::into(position.longitude), soci::use(ref);
      if (session.got_data()) cache.stopPoints.emplace(*stop, position);
    }
  }
  FLQ::list<lumo::StopOnShape> stops;
  // An empty link list returns nullopt before GetStopList is called.
  if (links.empty() || !lumo::GetStopList(links, cache, stops)) return std::nullopt;
  FLQ::list<lumo::MileStoneOffset> milestones;
  lumo::GetMileStoneOffsetList(stops, sample_interval, milestones);
  for (const lumo::MileStoneOffset& m : milestones) out.offsets_m.push_back(m.offset);
  return out;
}

}  // namespace JourneyShapeHistory
