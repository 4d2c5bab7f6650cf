// The pass memory as records, so that it is checkpointed with the projection's state
// (BusRouteProjection's state variable Passes) and a restore finds every journey on the pass it
// was on: per vehicle its journeys, per journey its progress and the passes left open. Offsets
// are metres along the shape, times seconds of record time.
#pragma once

#include "operators/vehicle/projection-records/ProjectionRecords.h"
#include "platform/runtime/Tuple.h"

namespace siriHandler {

// A pass the bus may be on: the farthest offset its accepted positions reached on it, and the
// offset at which the journey was first seen on it.
struct PassReach : FLQ::TupleBase<PassReach> {
  FLQ::float64 reach = 0;
  FLQ::float64 from = 0;
  FLQ_TUPLE(PassReach, "tuple<float64 reach,float64 from>", reach, from)
};

// One dated vehicle journey on one shape version.
struct JourneyProgress : FLQ::TupleBase<JourneyProgress> {
  FLQ::ustring datedVehicleJourneyRef;
  FLQ::ustring dataFrameRef;
  FLQ::int64 shapeId = 0;
  FLQ::uint64 shapeVersion = 0;
  FLQ::float64 seen = 0;       // record time of the newest report
  ShapeProjection placed;      // where the newest report that moved it was placed
  FLQ::list<PassReach> on;     // the progress first, then the passes left open
  FLQ::list<PassReach> stray;  // reports that fit no pass of the progress, followed alike
  FLQ::float64 straySince = 0; // record time of the first of them
  FLQ_TUPLE(JourneyProgress,
            "tuple<ustring datedVehicleJourneyRef,ustring dataFrameRef,int64 shapeId,"
            "uint64 shapeVersion,float64 seen,tuple<float64 distance,float64 offset,"
            "float64 latitude,float64 longitude,uint64 seqnum> placed,"
            "list<tuple<float64 reach,float64 from>> on,"
            "list<tuple<float64 reach,float64 from>> stray,float64 straySince>",
            datedVehicleJourneyRef, dataFrameRef, shapeId, shapeVersion, seen, placed, on, stray,
            straySince)
};

// The whole memory, with what the sweep of idle journeys needs.
struct PassProgress : FLQ::TupleBase<PassProgress> {
  FLQ::map<FLQ::ustring, FLQ::list<JourneyProgress>> vehicles;
  FLQ::int64 journeys = 0;   // journeys remembered
  FLQ::int64 newest = 0;     // the newest record time seen, whole seconds
  FLQ::int64 lastSweep = 0;  // record time of the last sweep
  FLQ::boolean seenAny = false;
  FLQ_TUPLE(PassProgress,
            "tuple<map<ustring,list<tuple<ustring datedVehicleJourneyRef,ustring dataFrameRef,"
            "int64 shapeId,uint64 shapeVersion,float64 seen,tuple<float64 distance,"
            "float64 offset,float64 latitude,float64 longitude,uint64 seqnum> placed,"
            "list<tuple<float64 reach,float64 from>> on,"
            "list<tuple<float64 reach,float64 from>> stray,float64 straySince>>> vehicles,"
            "int64 journeys,int64 newest,int64 lastSweep,boolean seenAny>",
            vehicles, journeys, newest, lastSweep, seenAny)
};

}  // namespace siriHandler
