// The notices with which the shape constructor tells the history component which shapes are in use.
// They cross processing elements as CSV notification lines, one column per attribute in this order.
#pragma once

#include "platform/runtime/Tuple.h"

namespace com::orvik::qrl::pendar::lumo::main {

// Refresh a shape's history from the database: sampleInterval is passed on with the query; the
// history side replaces notifyID with the last update id it knows for the shape.
struct HistoryQueryNotification : FLQ::TupleBase<HistoryQueryNotification> {
  FLQ::int64 journeyShapeInJourneyPattern_ID = 0;
  FLQ::int32 sampleInterval = 0;
  FLQ::int64 notifyID = 0;
  FLQ_TUPLE(HistoryQueryNotification,
            "tuple<int64 journeyShapeInJourneyPattern_ID,int32 sampleInterval,int64 notifyID>",
            journeyShapeInJourneyPattern_ID, sampleInterval, notifyID)
};

// Send a shape's held history to the prediction under a new version stamp; notifyTime is when the
// notice was made and is not read (the history side stamps with its own clock).
struct HistorySubmitNotification : FLQ::TupleBase<HistorySubmitNotification> {
  FLQ::int64 journeyShapeInJourneyPattern_ID = 0;
  FLQ::ustring journeyPatternRef;
  FLQ::timestamp notifyTime;
  FLQ_TUPLE(HistorySubmitNotification,
            "tuple<int64 journeyShapeInJourneyPattern_ID,ustring journeyPatternRef,"
            "timestamp notifyTime>",
            journeyShapeInJourneyPattern_ID, journeyPatternRef, notifyTime)
};

}  // namespace com::orvik::qrl::pendar::lumo::main
