// SpatialCache: the shape constructor's whole spatial network (its state `cache`), seven maps that
// default to empty. It is filled from the shape constructor's inputs 0 to 6 at start-up, updated
// the same way by any later record, checkpointed with the operator's state, and never shrinks.
// Guarded by the owning operator's state mutex; the record itself does no locking.
#pragma once

#include "platform/runtime/Tuple.h"
#include "records/SpatialRecords.h"

namespace com::orvik::qrl::pendar::lumo::main {

struct SpatialCache : FLQ::TupleBase<SpatialCache> {
  // journeyShapeRef -> its stop-link ids in running order.
  FLQ::map<FLQ::int64, FLQ::list<FLQ::int64>> journeyShape;
  // journeyPatternRef -> its shapes, the most recent first.
  FLQ::map<FLQ::ustring, FLQ::list<JourneyShapeRefItem>> journeyPatternShape;
  // stop-link id -> detail.
  FLQ::map<FLQ::int64, StopLinkDetail> stopLinkMap;
  // stop pair -> the stop links between the pair (resolution falls back to its default).
  FLQ::map<StopPair, StopLinkChoice> stopLinks;
  // journeyPatternRef -> stop pair -> assigned stop link (resolution tries this first).
  FLQ::map<FLQ::ustring, FLQ::map<StopPair, FLQ::int64>> assignedStopLinks;
  // point id -> position of a shape vertex.
  FLQ::map<FLQ::int64, LatLon> points;
  // stop id -> position of the stop.
  FLQ::map<FLQ::ustring, LatLon> stopPoints;
  FLQ_TUPLE(SpatialCache,
            "tuple<map<int64,list<int64>> journeyShape,"
            "map<ustring,list<tuple<int64 id,int64 journeyShapeRef>>> journeyPatternShape,"
            "map<int64,tuple<int64 id,ustring startStopRef,ustring endStopRef,ustring isDefault,"
            "float64 startOffset,float64 endOffset,list<tuple<int64 routeLinkRef,"
            "int64 startPointRef,int64 endPointRef,float64 length>> routeLinks>> stopLinkMap,"
            "map<tuple<ustring startStopRef,ustring endStopRef>,tuple<int32 dft,list<int64> all>> "
            "stopLinks,"
            "map<ustring,map<tuple<ustring startStopRef,ustring endStopRef>,int64>> "
            "assignedStopLinks,"
            "map<int64,tuple<float64 latitude,float64 longitude>> points,"
            "map<ustring,tuple<float64 latitude,float64 longitude>> stopPoints>",
            journeyShape, journeyPatternShape, stopLinkMap, stopLinks, assignedStopLinks, points,
            stopPoints)
};

}  // namespace com::orvik::qrl::pendar::lumo::main
