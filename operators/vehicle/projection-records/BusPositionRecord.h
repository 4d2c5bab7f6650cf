// The position of one vehicle on its journey shape as the arrival-time side reads it, and the
// parameter record of the received-count messages.
#pragma once

#include "platform/runtime/Tuple.h"

namespace siriHandler {

// journeyShapeInJourneyPattern_ID is -1 when the position lies on no shape; offset in metres along
// the shape; time is the position's recorded time; category is always getCategory(); max_error is
// the tolerance the forecast library applies to the position.
struct BusPositionRecord : FLQ::TupleBase<BusPositionRecord> {
  FLQ::ustring journeyPatternRef;
  FLQ::ustring datedVehicleJourneyRef;
  FLQ::ustring dataFrameRef;
  FLQ::ustring vehicle;
  FLQ::int64 journeyShapeInJourneyPattern_ID = 0;
  FLQ::uint64 shapeVersionTime = 0;
  FLQ::boolean onRoute = false;
  FLQ::float64 offset = 0;
  FLQ::uint64 seqnum = 0;
  FLQ::timestamp time;
  FLQ::int16 category = 0;
  FLQ::float64 max_error = 0;
  FLQ_TUPLE(BusPositionRecord,
            "tuple<ustring journeyPatternRef,ustring datedVehicleJourneyRef,ustring dataFrameRef,"
            "ustring vehicle,int64 journeyShapeInJourneyPattern_ID,uint64 shapeVersionTime,"
            "boolean onRoute,float64 offset,uint64 seqnum,timestamp time,int16 category,"
            "float64 max_error>",
            journeyPatternRef, datedVehicleJourneyRef, dataFrameRef, vehicle,
            journeyShapeInJourneyPattern_ID, shapeVersionTime, onRoute, offset, seqnum, time,
            category, max_error)
};

// The running count of a received-count info message.
struct CountParam : FLQ::TupleBase<CountParam> {
  FLQ::uint64 count = 0;
  FLQ_TUPLE(CountParam, "tuple<uint64 count>", count)
};

}  // namespace siriHandler
