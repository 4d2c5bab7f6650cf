// The pass tracker as records, so that it is checkpointed with the projection's state
// (BusRouteProjection's state variable Passes) and a restore finds every journey where it was:
// per vehicle its journeys, per journey the places its bus may be at. Offsets are metres along
// the shape, times seconds of record time.
#pragma once

#include "operators/vehicle/projection-records/ProjectionRecords.h"
#include "platform/runtime/Tuple.h"

namespace siriHandler {

// A place the bus may be at: an offset of the tracker's grid, the cost (negative log-likelihood,
// in nats, the journey's likeliest place at 0) of the bus being there, and the shape's point there.
struct PassCell : FLQ::TupleBase<PassCell> {
  FLQ::float64 offset = 0;
  FLQ::float64 cost = 0;
  FLQ::float64 latitude = 0;
  FLQ::float64 longitude = 0;
  FLQ::float64 strays = 0;     // share of the reports its likeliest way here took for lone outliers
  FLQ::int32 missed = 0;       // the last reports that way took for outliers, at most 2
  FLQ::boolean stood = false;  // that way stood at the last report
  FLQ::float64 speed = 0;      // how fast that way drove since the report before, m/s
  FLQ_TUPLE(PassCell,
            "tuple<float64 offset,float64 cost,float64 latitude,float64 longitude,float64 strays,"
            "int32 missed,boolean stood,float64 speed>",
            offset, cost, latitude, longitude, strays, missed, stood, speed)
};

// One dated vehicle journey on one shape version.
struct JourneyProgress : FLQ::TupleBase<JourneyProgress> {
  FLQ::ustring datedVehicleJourneyRef;
  FLQ::ustring dataFrameRef;
  FLQ::int64 shapeId = 0;
  FLQ::uint64 shapeVersion = 0;
  FLQ::float64 seen = 0;      // record time of the newest report
  FLQ::float64 fitted = 0;    // record time of the newest report its likeliest place explained
  ShapeProjection placed;     // where the newest report that moved the shown place was shown
  FLQ::float64 spread = 0;    // mean square of its reports' distances off the bus's pass, m^2
  FLQ::list<PassCell> cells;  // the places the bus may be at, in offset order
  FLQ_TUPLE(JourneyProgress,
            "tuple<ustring datedVehicleJourneyRef,ustring dataFrameRef,int64 shapeId,"
            "uint64 shapeVersion,float64 seen,float64 fitted,tuple<float64 distance,"
            "float64 offset,float64 latitude,float64 longitude,uint64 seqnum> placed,"
            "float64 spread,list<tuple<float64 offset,float64 cost,float64 latitude,"
            "float64 longitude,float64 strays,int32 missed,boolean stood,float64 speed>> cells>",
            datedVehicleJourneyRef, dataFrameRef, shapeId, shapeVersion, seen, fitted, placed,
            spread, cells)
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
            "int64 shapeId,uint64 shapeVersion,float64 seen,float64 fitted,"
            "tuple<float64 distance,float64 offset,float64 latitude,float64 longitude,"
            "uint64 seqnum> placed,float64 spread,"
            "list<tuple<float64 offset,float64 cost,float64 latitude,float64 longitude,"
            "float64 strays,int32 missed,boolean stood,float64 speed>> cells>>> "
            "vehicles,"
            "int64 journeys,int64 newest,int64 lastSweep,boolean seenAny>",
            vehicles, journeys, newest, lastSweep, seenAny)
};

}  // namespace siriHandler
