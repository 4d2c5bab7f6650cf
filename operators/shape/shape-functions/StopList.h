// The stop list of a journey shape: the stops served along a stop-link sequence, each with its
// position and its offset along the journey.
//
// Offsets are in the unit of the route-link lengths and stop-link offsets (metres) and are measured
// from the start of the first route link of the first stop link, so the first stop lies at that
// link's startOffset. n stop links give n + 1 stops: the first link's start stop, then every link's
// end stop; the start stop of a later link is taken to be the previous end stop and never looked
// up. No continuity is checked: offsets may fall and consecutive links need not share their stops.
//
// Every failure logs exactly one catalogue error with the detecting function's name as source:
// BQRZW0038E (a stop without position), BQRZW0039E (a stop link missing from the cache),
// BQRZW0041E (a journey shape missing from the cache). The cache is only read. No state; the caller
// holds the cache's mutex.
#pragma once

#include "platform/runtime/List.h"
#include "platform/runtime/Types.h"
#include "records/JourneyShapeRecords.h"
#include "records/SpatialCache.h"

namespace com::orvik::qrl::pendar::lumo::main {

// The stop list of `stopLinks` (ids in journey order) into `stopList`, which is emptied first.
// (A braced `{id}` argument selects the journey-shape overload below: pass a list.)
// true: n + 1 stops (none for an empty sequence). false: one error logged, `stopList` empty.
FLQ::boolean GetStopList(const FLQ::list<FLQ::int64>& stopLinks, const SpatialCache& spatialCache,
                         FLQ::list<StopOnShape>& stopList);

// The stop list of the sequence the cache holds under `journeyShapeRef`. A shape the cache does not
// hold logs BQRZW0041E and returns false with `stopList` exactly as passed in.
FLQ::boolean GetStopList(FLQ::int64 journeyShapeRef, const SpatialCache& spatialCache,
                         FLQ::list<StopOnShape>& stopList);

// Appends the stops of one stop link at position `seq` of its sequence: its start stop too when
// seq is 0 (then `startStopOffset` = its startOffset), always its end stop at
// `endStopOffset` = GetLength(routeLinks) + (startStopOffset - startOffset) + endOffset, which is
// written even when the end stop then fails. On success `startStopOffset` becomes
// `endStopOffset`. false with BQRZW0038E when a stop to append has no position.
FLQ::boolean AppendStopList(const StopLinkDetail& stopLinkDetail, FLQ::int32 seq,
                            const SpatialCache& spatialCache, FLQ::list<StopOnShape>& stopList,
                            FLQ::float64& startStopOffset, FLQ::float64& endStopOffset);

// Sum of the route links' lengths in list order; 0.0 for none.
FLQ::float64 GetLength(const FLQ::list<RouteLink>& routeLinks);

}  // namespace com::orvik::qrl::pendar::lumo::main
