// Stop-link resolution and shape matching: a timetable journey becomes the stop-link sequence of
// its journey pattern and is matched against the pattern's cached shapes; helpers for reordering a
// pattern's shape list, deciding a publication, the day change and the database request.
//
// Every failure logs exactly one catalogue error per cause with the function's name as source; the
// cache is taken by const reference and never changed (MoveElement reorders the caller's list). No
// state; the caller (the shape constructor) holds its state mutex.
#pragma once

#include "platform/runtime/List.h"
#include "platform/runtime/Map.h"
#include "platform/runtime/Types.h"
#include "records/JourneyShapeRecords.h"
#include "records/ShapeConstructionRecords.h"
#include "records/SpatialCache.h"
#include "records/TimetableRecords.h"

namespace com::orvik::qrl::pendar::lumo::main {

// Resolves each pair of consecutive calls of `ptt` (pattern ptt.journeyPatternRef) to one stop
// link: the one assigned to the pattern for the pair, else the pair's default (element dft of its
// `all`), else BQRZW0033E and failure. A pair whose dft lies outside its `all` counts as having no
// stop link. Then builds the stop list (GetStopList) and looks for the first cached shape of the
// pattern with the same sequence (GetCompatibleShapeInCache, `pos` its position).
//   true: shape.stopLinks and stopList filled; the ids and pos are the match, -1 when none fits.
//   false (no calls, an unresolved pair, no stop list): BQRZW0103E (pattern, journey) logged after
//   the cause's own message; both ids and pos -1, both lists empty.
FLQ::boolean GetJourneyShape4PTT(const DatedVehicleJourney& ptt, const SpatialCache& spatialCache,
                                 LogicalJourneyShape& shape, FLQ::list<StopOnShape>& stopList,
                                 FLQ::int32& pos);

// The journeyShapeRef of the first shape of pattern `jpRef` whose stop links equal `stopLinks`
// (same ids, same order; two empty lists are equal), its id within the pattern in `id` and its
// position in the pattern's list in `index` (items without stop links counted). A shape missing
// from journeyShape logs BQRZW0041E and is passed over. No match: -1 with `id` and `index` -1.
FLQ::int64 GetCompatibleShapeInCache(const FLQ::list<FLQ::int64>& stopLinks,
                                     const FLQ::ustring& jpRef, const SpatialCache& spatialCache,
                                     FLQ::int64& id, FLQ::int32& index);

// Whether `journeyShapeRef` has to be published for the pattern: it differs from the shape in the
// new map when that holds the pattern, else from the one in the old map, else true.
FLQ::boolean RequireNewJourneyShape(
    const FLQ::ustring& journeyPatternRef, FLQ::int64 journeyShapeRef,
    const FLQ::map<FLQ::ustring, FLQ::int64>& newJourneyShape4JourneyPattern,
    const FLQ::map<FLQ::ustring, FLQ::int64>& oldJourneyShape4JourneyPattern);

// Every entry of `source` is inserted into or overwrites `target`; other entries of `target` stay.
void MergeJourneyShape4JourneyPattern(const FLQ::map<FLQ::ustring, FLQ::int64>& source,
                                      FLQ::map<FLQ::ustring, FLQ::int64>& target);

// Moves the element at `source` to `target` (to target - 1 when moving towards the end, i.e. just
// before the element that stood at target); nothing when they are equal or either is outside the
// list. The other elements keep their order.
void MoveElement(FLQ::list<JourneyShapeRefItem>& collection, FLQ::int32 source, FLQ::int32 target);

// The stop links numbered from 1, for a shape request.
void GetStopLinks4DB(const FLQ::list<FLQ::int64>& stopLinks, FLQ::list<StopLinkSeq>& dbStopLinks);

// The stops (reference and offset) numbered from 1, for a shape request.
void GetStopList4DB(const FLQ::list<StopOnShape>& stopList, FLQ::list<StopSeqOffset>& dbStopList);

}  // namespace com::orvik::qrl::pendar::lumo::main
