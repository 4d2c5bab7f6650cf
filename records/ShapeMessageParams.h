// Parameter records of the shape constructor's catalogue messages: their attributes fill the
// placeholders {0}, {1}, ... in order. The message source text is the name of the logging function.
// The message parameter record of BQRZW0033E is StopPair (SpatialRecords.h).
#pragma once

#include "platform/runtime/Tuple.h"

namespace com::orvik::qrl::pendar::lumo::main {

// BQRZW0038E: a stop has no position in the cache.
struct StopRefParam : FLQ::TupleBase<StopRefParam> {
  FLQ::ustring stopRef;
  FLQ_TUPLE(StopRefParam, "tuple<ustring stopRef>", stopRef)
};

// BQRZW0039E: a stop link has no detail in the cache.
struct StopLinkRefParam : FLQ::TupleBase<StopLinkRefParam> {
  FLQ::int64 stopLinkRef = 0;
  FLQ_TUPLE(StopLinkRefParam, "tuple<int64 stopLinkRef>", stopLinkRef)
};

// BQRZW0040E: a route link's start point has no position in the cache.
struct PointRefParam : FLQ::TupleBase<PointRefParam> {
  FLQ::int64 pointRef = 0;
  FLQ_TUPLE(PointRefParam, "tuple<int64 pointRef>", pointRef)
};

// BQRZW0037E: a stop link has no route links.
struct StopLinkEnds : FLQ::TupleBase<StopLinkEnds> {
  FLQ::int64 stopLinkRef = 0;
  FLQ::ustring startStopRef;
  FLQ::ustring endStopRef;
  FLQ_TUPLE(StopLinkEnds, "tuple<int64 stopLinkRef,ustring startStopRef,ustring endStopRef>",
            stopLinkRef, startStopRef, endStopRef)
};

// BQRZW0041E: a journey shape has no stop links in the cache.
struct JourneyShapeRefParam : FLQ::TupleBase<JourneyShapeRefParam> {
  FLQ::int64 journeyShapeRef = 0;
  FLQ_TUPLE(JourneyShapeRefParam, "tuple<int64 journeyShapeRef>", journeyShapeRef)
};

// BQRZW0103E: a journey's stop-link sequence or stop list cannot be built.
struct JourneyPatternOfJourneyParam : FLQ::TupleBase<JourneyPatternOfJourneyParam> {
  FLQ::ustring journeyPattern;
  FLQ::ustring datedVehicleJourneyRef;
  FLQ_TUPLE(JourneyPatternOfJourneyParam,
            "tuple<ustring journeyPattern,ustring datedVehicleJourneyRef>", journeyPattern,
            datedVehicleJourneyRef)
};

// BQRZW0111E: a route link whose points lie further apart than its stored length allows. The
// points are written with their positions ("22 (47.370000, 8.540000)"), the lengths in metres
// with one decimal.
struct RouteLinkLengthParam : FLQ::TupleBase<RouteLinkLengthParam> {
  FLQ::int64 routeLinkRef = 0;
  FLQ::rstring startPoint;
  FLQ::rstring endPoint;
  FLQ::rstring geodesicLength;
  FLQ::rstring storedLength;
  FLQ_TUPLE(RouteLinkLengthParam,
            "tuple<int64 routeLinkRef,rstring startPoint,rstring endPoint,rstring geodesicLength,"
            "rstring storedLength>",
            routeLinkRef, startPoint, endPoint, geodesicLength, storedLength)
};

// BQRZW0026E: pointCount vertex records against shapeSize points in the packed shape.
struct ShapeSizeParam : FLQ::TupleBase<ShapeSizeParam> {
  FLQ::ustring journeyPatternRef;
  FLQ::int32 pointCount = 0;
  FLQ::uint64 shapeSize = 0;
  FLQ_TUPLE(ShapeSizeParam, "tuple<ustring journeyPatternRef,int32 pointCount,uint64 shapeSize>",
            journeyPatternRef, pointCount, shapeSize)
};

// Configured info message (catalogue BQRZW0050I): a timetable journey matches a cached shape.
struct JourneyShapeOfJourney : FLQ::TupleBase<JourneyShapeOfJourney> {
  FLQ::int64 journeyShapeRef = 0;
  FLQ::ustring datedVehicleJourneyRef;
  FLQ::ustring date;
  FLQ_TUPLE(JourneyShapeOfJourney,
            "tuple<int64 journeyShapeRef,ustring datedVehicleJourneyRef,ustring date>",
            journeyShapeRef, datedVehicleJourneyRef, date)
};

// Configured info message (catalogue BQRZW0042I): the database created a shape for a journey.
struct JourneyShapeAssignment : FLQ::TupleBase<JourneyShapeAssignment> {
  FLQ::int64 journeyShapeRef = 0;
  FLQ::ustring journeyPatternRef;
  FLQ::ustring datedVehicleJourneyRef;
  FLQ::ustring date;
  FLQ_TUPLE(JourneyShapeAssignment,
            "tuple<int64 journeyShapeRef,ustring journeyPatternRef,ustring datedVehicleJourneyRef,"
            "ustring date>",
            journeyShapeRef, journeyPatternRef, datedVehicleJourneyRef, date)
};

}  // namespace com::orvik::qrl::pendar::lumo::main
