// Small hand-made spatial caches for the shape functions' tests: short builders for the records the
// cache holds, so that each case shows only the ids and values it is about.
#pragma once

#include <initializer_list>
#include <string>

#include "records/SpatialCache.h"
#include "records/TimetableRecords.h"

namespace com::orvik::qrl::pendar::lumo::main::testing {

// The length defaults to 0, so a link built without one adds nothing to a summed stop-link length.
inline RouteLink routeLink(FLQ::int64 ref, FLQ::int64 from, FLQ::int64 to, double length = 0) {
  RouteLink r;
  r.routeLinkRef = ref;
  r.startPointRef = from;
  r.endPointRef = to;
  r.length = length;
  return r;
}

// Builds the key used by cache.stopLinks and by the assigned-link maps.
inline StopPair stopPair(const std::string& from, const std::string& to) {
  StopPair p;
  p.startStopRef = from;
  p.endStopRef = to;
  return p;
}

inline LatLon latLon(double latitude, double longitude) {
  LatLon p;
  p.latitude = latitude;
  p.longitude = longitude;
  return p;
}

// Puts stop link `id` into stopLinkMap (not into stopLinks).
inline StopLinkDetail& putStopLink(SpatialCache& cache, FLQ::int64 id, const std::string& from,
                                   const std::string& to, std::initializer_list<RouteLink> links,
                                   double startOffset = 0, double endOffset = 0) {
  // operator[] creates or reuses entry `id`, so a second call with the same id overwrites every
  // field. The returned reference lets a test adjust the entry further.
  StopLinkDetail& d = cache.stopLinkMap[id];
  d.id = id;
  d.startStopRef = from;
  d.endStopRef = to;
  d.startOffset = startOffset;
  d.endOffset = endOffset;
  d.routeLinks = links;
  return d;
}

inline void putChoice(SpatialCache& cache, const std::string& from, const std::string& to,
                      FLQ::int32 dft, FLQ::list<FLQ::int64> all) {
  // dft is stored as given, without being checked against all's size, so tests can build
  // out-of-range defaults.
  StopLinkChoice& c = cache.stopLinks[stopPair(from, to)];
  c.dft = dft;
  c.all = std::move(all);
}

inline void putShape(SpatialCache& cache, const std::string& pattern, FLQ::int64 id,
                     FLQ::int64 journeyShapeRef) {
  JourneyShapeRefItem item;
  item.id = id;
  item.journeyShapeRef = journeyShapeRef;
  // putShape appends, so call order sets each item's position in the pattern's list. journeyShape
  // is not touched, so the ref may name no stop-link list.
  cache.journeyPatternShape[pattern].push_back(item);
}

inline DatedVehicleJourney journeyOf(const std::string& pattern,
                                     std::initializer_list<const char*> stops) {
  DatedVehicleJourney j;
  j.datedVehicleJourneyRef = "DVJ1";
  // The journey ref and date are fixed. Each call gets only a stopRef, and its times keep their
  // defaults.
  j.date = "2026-12-14";
  j.journeyPatternRef = pattern;
  for (const char* stop : stops) {
    DatedCall& call = j.datedCall.emplace_back();
    call.stopRef = stop;
  }
  return j;
}

}  // namespace com::orvik::qrl::pendar::lumo::main::testing
