// The records of the projection road: a vehicle activity paired with its journey shape, the
// projection of its position onto that shape, the two together, and a projected activity paired
// with the stop list of its journey pattern. Each nests its parts whole; the nested type strings
// are exactly those of the nested record types.
#pragma once

#include "operators/vehicle/records/VehicleActivity.h"
#include "platform/runtime/Tuple.h"
#include "records/JourneyShapeRecords.h"

namespace siriHandler {

// A vehicle activity and the journey shape kept for its journey pattern.
struct RouteAnnotatedActivity : FLQ::TupleBase<RouteAnnotatedActivity> {
  VehicleActivity siri;
  com::orvik::qrl::pendar::lumo::main::JourneyShape shape;
  FLQ_TUPLE(RouteAnnotatedActivity,
            "tuple<tuple<timestamp recordTime,timestamp validTime,rstring lineRef,"
            "rstring directionRef,ustring journeyPatternRef,ustring datedVehicleJourneyRef,"
            "ustring dataFrameRef,float64 longitude,float64 latitude,rstring delay,ustring vehicle,"
            "boolean atStop,rstring timeOffset> siri,tuple<int64 journeyShapeInJourneyPattern_ID,"
            "ustring journeyPatternRef,uint64 shapeVersionTime,list<tuple<int64 pointRef,"
            "int64 linkRef,float64 offset>> location,list<uint32> shape> shape>",
            siri, shape)
};

// The projection of one position onto one packed shape.
struct ShapeProjection : FLQ::TupleBase<ShapeProjection> {
  FLQ::float64 distance = 0;   // metres from the position to its projected point
  FLQ::float64 offset = 0;     // metres along the shape from its first vertex
  FLQ::float64 latitude = 0;   // projected point, degrees WGS84
  FLQ::float64 longitude = 0;  // projected point, degrees WGS84
  FLQ::uint64 seqnum = 0;      // shape segment holding the projected point
  FLQ_TUPLE(ShapeProjection,
            "tuple<float64 distance,float64 offset,float64 latitude,float64 longitude,"
            "uint64 seqnum>",
            distance, offset, latitude, longitude, seqnum)
};

// A paired vehicle activity with its projection.
struct ProjectedActivity : FLQ::TupleBase<ProjectedActivity> {
  RouteAnnotatedActivity route;
  ShapeProjection pos;
  FLQ_TUPLE(ProjectedActivity,
            "tuple<tuple<tuple<timestamp recordTime,timestamp validTime,rstring lineRef,"
            "rstring directionRef,ustring journeyPatternRef,ustring datedVehicleJourneyRef,"
            "ustring dataFrameRef,float64 longitude,float64 latitude,rstring delay,ustring vehicle,"
            "boolean atStop,rstring timeOffset> siri,tuple<int64 journeyShapeInJourneyPattern_ID,"
            "ustring journeyPatternRef,uint64 shapeVersionTime,list<tuple<int64 pointRef,"
            "int64 linkRef,float64 offset>> location,list<uint32> shape> shape> route,"
            "tuple<float64 distance,float64 offset,float64 latitude,float64 longitude,"
            "uint64 seqnum> pos>",
            route, pos)
};

// A projected activity and the stop list kept for its journey pattern.
struct StopAnnotatedProjection : FLQ::TupleBase<StopAnnotatedProjection> {
  ProjectedActivity proj;
  com::orvik::qrl::pendar::lumo::main::JourneyStopShape stops;
  FLQ_TUPLE(StopAnnotatedProjection,
            "tuple<tuple<tuple<tuple<timestamp recordTime,timestamp validTime,rstring lineRef,"
            "rstring directionRef,ustring journeyPatternRef,ustring datedVehicleJourneyRef,"
            "ustring dataFrameRef,float64 longitude,float64 latitude,rstring delay,ustring vehicle,"
            "boolean atStop,rstring timeOffset> siri,tuple<int64 journeyShapeInJourneyPattern_ID,"
            "ustring journeyPatternRef,uint64 shapeVersionTime,list<tuple<int64 pointRef,"
            "int64 linkRef,float64 offset>> location,list<uint32> shape> shape> route,"
            "tuple<float64 distance,float64 offset,float64 latitude,float64 longitude,"
            "uint64 seqnum> pos> proj,tuple<int64 journeyShapeInJourneyPattern_ID,"
            "ustring journeyPatternRef,uint64 shapeVersionTime,list<tuple<ustring stopRef,"
            "float64 latitude,float64 longitude,float64 offset>> location> stops>",
            proj, stops)
};

}  // namespace siriHandler
