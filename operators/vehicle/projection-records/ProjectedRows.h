// The rows of a projected position: the row the validation emits (stored, sent to the operations
// center, read by the cache-row operator), the cache row with map coordinates, and the stored
// position per vehicle that the validation keeps.
#pragma once

#include "platform/runtime/Tuple.h"

namespace siriHandler {

// One projected position of a vehicle. Offsets and distances in metres, speed in metres per second,
// coordinates in degrees WGS84; atStop, onRoute and validFlag are configured texts.
struct ProjectedActivityRow : FLQ::TupleBase<ProjectedActivityRow> {
  FLQ::ustring datedVehicleJourneyRef;
  FLQ::ustring dataFrameRef;
  FLQ::ustring vehicle;
  FLQ::timestamp recordTime;
  FLQ::float64 rawLongitude = 0;
  FLQ::float64 rawLatitude = 0;
  FLQ::float64 projectedLongitude = 0;
  FLQ::float64 projectedLatitude = 0;
  FLQ::float64 projectedOffset = 0;
  FLQ::float64 distance = 0;
  FLQ::rstring atStop;
  FLQ::float64 speed = 0;
  FLQ::rstring onRoute;
  FLQ::rstring delay;
  FLQ::rstring validFlag;
  FLQ::rstring timeOffset;
  FLQ::ustring nearestStopID;
  FLQ_TUPLE(ProjectedActivityRow,
            "tuple<ustring datedVehicleJourneyRef,ustring dataFrameRef,ustring vehicle,"
            "timestamp recordTime,float64 rawLongitude,float64 rawLatitude,"
            "float64 projectedLongitude,float64 projectedLatitude,float64 projectedOffset,"
            "float64 distance,rstring atStop,float64 speed,rstring onRoute,rstring delay,"
            "rstring validFlag,rstring timeOffset,ustring nearestStopID>",
            datedVehicleJourneyRef, dataFrameRef, vehicle, recordTime, rawLongitude, rawLatitude,
            projectedLongitude, projectedLatitude, projectedOffset, distance, atStop, speed,
            onRoute, delay, validFlag, timeOffset, nearestStopID)
};

// A projected row with the reported position in map coordinates (x, y) instead of the projection.
struct ProjectedActivityCacheRow : FLQ::TupleBase<ProjectedActivityCacheRow> {
  FLQ::ustring datedVehicleJourneyRef;
  FLQ::ustring dataFrameRef;
  FLQ::ustring vehicle;
  FLQ::timestamp recordTime;
  FLQ::float64 rawLongitude = 0;
  FLQ::float64 rawLatitude = 0;
  FLQ::float64 x = 0;
  FLQ::float64 y = 0;
  FLQ::float64 projectedOffset = 0;
  FLQ::rstring atStop;
  FLQ::float64 speed = 0;
  FLQ::rstring onRoute;
  FLQ::rstring delay;
  FLQ::rstring validFlag;
  FLQ::ustring nearestStopID;
  FLQ_TUPLE(ProjectedActivityCacheRow,
            "tuple<ustring datedVehicleJourneyRef,ustring dataFrameRef,ustring vehicle,"
            "timestamp recordTime,float64 rawLongitude,float64 rawLatitude,float64 x,float64 y,"
            "float64 projectedOffset,rstring atStop,float64 speed,rstring onRoute,rstring delay,"
            "rstring validFlag,ustring nearestStopID>",
            datedVehicleJourneyRef, dataFrameRef, vehicle, recordTime, rawLongitude, rawLatitude, x,
            y, projectedOffset, atStop, speed, onRoute, delay, validFlag, nearestStopID)
};

// The last accepted position of one vehicle: its journey, offset (metres) and whole seconds.
struct LastOffsetRecord : FLQ::TupleBase<LastOffsetRecord> {
  FLQ::ustring datedVehicleJourneyRef;
  FLQ::ustring dataFrameRef;
  FLQ::float64 offset = 0;
  FLQ::int64 recordTime = 0;
  FLQ_TUPLE(LastOffsetRecord,
            "tuple<ustring datedVehicleJourneyRef,ustring dataFrameRef,float64 offset,"
            "int64 recordTime>",
            datedVehicleJourneyRef, dataFrameRef, offset, recordTime)
};

}  // namespace siriHandler
