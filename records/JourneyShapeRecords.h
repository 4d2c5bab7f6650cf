// The three published forms of a journey shape and their element records.
//
// One publication of a shape is the triple JourneyStopShape, JourneyMileStoneShape, JourneyShape,
// in that order, sharing one head: journeyShapeInJourneyPattern_ID, journeyPatternRef and
// shapeVersionTime (wall-clock seconds taken just before the publication). The stamp has one-second
// resolution, so readers identify a version by the pair (shape id, stamp), never by the stamp
// alone. Offsets are metres along the shape from its first vertex; latitudes and longitudes are
// degrees on WGS84. Lists keep their element order and are empty, never absent, when they hold
// nothing.
#pragma once

#include "platform/runtime/Tuple.h"

namespace com::orvik::qrl::pendar::lumo::main {

// One stop on a journey shape.
// Offset rule: the first stop lies at its stop link's startOffset; each link's end stop lies at
// (start stop's offset) - startOffset + (sum of its route-link lengths) + endOffset.
struct StopOnShape : FLQ::TupleBase<StopOnShape> {
  FLQ::ustring stopRef;
  FLQ::float64 latitude = 0;
  FLQ::float64 longitude = 0;
  FLQ::float64 offset = 0;
  FLQ_TUPLE(StopOnShape, "tuple<ustring stopRef,float64 latitude,float64 longitude,float64 offset>",
            stopRef, latitude, longitude, offset)
};

// One milestone; seq counts from 1.
// Milestone rule: 0, then every multiple of the spacing S strictly below the last stop's offset T,
// then T when T > 0; numbered 1, 2, ... without gaps; an empty stop list gives no milestones.
struct MileStoneOffset : FLQ::TupleBase<MileStoneOffset> {
  FLQ::float64 offset = 0;
  FLQ::int16 seq = 0;
  FLQ_TUPLE(MileStoneOffset, "tuple<float64 offset,int16 seq>", offset, seq)
};

// One vertex of a published shape; its coordinates live in the packed shape, in the same order.
// Vertex rule: one vertex at the start point of each route link of the journey's stop links in
// order (a route link shared by consecutive stop links once), then a closing vertex at the last
// route link's end point with linkRef -1; offset is 0 at the first vertex.
struct ShapeLocation : FLQ::TupleBase<ShapeLocation> {
  FLQ::int64 pointRef = 0;
  FLQ::int64 linkRef = 0;
  FLQ::float64 offset = 0;
  FLQ_TUPLE(ShapeLocation, "tuple<int64 pointRef,int64 linkRef,float64 offset>", pointRef, linkRef,
            offset)
};

// The physical form of a journey shape: vertex records and the packed polyline.
// Point-count rule: (shape.size() + 1) / 4 == location.size(), else the shape is not published;
// a packed shape of no words is invalid.
struct JourneyShape : FLQ::TupleBase<JourneyShape> {
  FLQ::int64 journeyShapeInJourneyPattern_ID = 0;
  FLQ::ustring journeyPatternRef;
  FLQ::uint64 shapeVersionTime = 0;
  FLQ::list<ShapeLocation> location;
  FLQ::list<FLQ::uint32> shape;
  FLQ_TUPLE(JourneyShape,
            "tuple<int64 journeyShapeInJourneyPattern_ID,ustring journeyPatternRef,"
            "uint64 shapeVersionTime,list<tuple<int64 pointRef,int64 linkRef,float64 offset>> "
            "location,list<uint32> shape>",
            journeyShapeInJourneyPattern_ID, journeyPatternRef, shapeVersionTime, location, shape)
};

// The stops of a journey shape, in journey order (n stop links give n + 1 stops).
struct JourneyStopShape : FLQ::TupleBase<JourneyStopShape> {
  FLQ::int64 journeyShapeInJourneyPattern_ID = 0;
  FLQ::ustring journeyPatternRef;
  FLQ::uint64 shapeVersionTime = 0;
  FLQ::list<StopOnShape> location;
  FLQ_TUPLE(JourneyStopShape,
            "tuple<int64 journeyShapeInJourneyPattern_ID,ustring journeyPatternRef,"
            "uint64 shapeVersionTime,list<tuple<ustring stopRef,float64 latitude,"
            "float64 longitude,float64 offset>> location>",
            journeyShapeInJourneyPattern_ID, journeyPatternRef, shapeVersionTime, location)
};

// The milestones of a journey shape, in order.
struct JourneyMileStoneShape : FLQ::TupleBase<JourneyMileStoneShape> {
  FLQ::int64 journeyShapeInJourneyPattern_ID = 0;
  FLQ::ustring journeyPatternRef;
  FLQ::uint64 shapeVersionTime = 0;
  FLQ::list<MileStoneOffset> location;
  FLQ_TUPLE(JourneyMileStoneShape,
            "tuple<int64 journeyShapeInJourneyPattern_ID,ustring journeyPatternRef,"
            "uint64 shapeVersionTime,list<tuple<float64 offset,int16 seq>> location>",
            journeyShapeInJourneyPattern_ID, journeyPatternRef, shapeVersionTime, location)
};

}  // namespace com::orvik::qrl::pendar::lumo::main
