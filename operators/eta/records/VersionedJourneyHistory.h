// One past journey (trajectory) of a journey shape, as the history component sends it to the
// prediction operator: a shape's whole ring under one new version stamp, or single new journeys.
#pragma once

#include "platform/runtime/Tuple.h"

namespace com::orvik::qrl::pendar::lumo::main {

// journeyShapeInJourneyPattern_ID: the shape whose milestones the times belong to;
// journeyPatternRef: the key of the forecast registry's journey; shapeVersionTime: wall-clock
// seconds of the version the history was sent under; category: the vehicle category of the
// trajectory; time: passing times at the shape's milestones in milestone order, in seconds (the
// forecast library accepts at least two, never decreasing, one per milestone).
struct VersionedJourneyHistory : FLQ::TupleBase<VersionedJourneyHistory> {
  FLQ::int64 journeyShapeInJourneyPattern_ID = 0;
  FLQ::ustring journeyPatternRef;
  FLQ::uint64 shapeVersionTime = 0;
  FLQ::int16 category = 0;
  FLQ::list<FLQ::int32> time;
  FLQ_TUPLE(VersionedJourneyHistory,
            "tuple<int64 journeyShapeInJourneyPattern_ID,ustring journeyPatternRef,"
            "uint64 shapeVersionTime,int16 category,list<int32> time>",
            journeyShapeInJourneyPattern_ID, journeyPatternRef, shapeVersionTime, category, time)
};

}  // namespace com::orvik::qrl::pendar::lumo::main
