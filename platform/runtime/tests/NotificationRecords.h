// Stand-ins for the record types that notification files carry, with the same attributes in the
// same order, so that the runtime's file tests need nothing outside the runtime.
#pragma once

#include "platform/runtime/Tuple.h"

namespace flqtest {

// The FLQ_TUPLE type text names each member with its type, in declaration order.
struct DateTrigger : FLQ::TupleBase<DateTrigger> {
  FLQ::ustring date;
  FLQ_TUPLE(DateTrigger, "tuple<ustring date>", date)
};

struct PTTShapeAssignment : FLQ::TupleBase<PTTShapeAssignment> {
  // The int64 members start at 0, so a default-built record has zero identifiers.
  FLQ::int64 journeyShapeRef = 0;
  FLQ::ustring datedVehicleJourneyRef;
  FLQ::ustring date;
  FLQ::ustring journeyPatternRef;
  FLQ::int64 journeyShapeInJourneyPattern_ID = 0;
  // The type text, split over adjacent literals, joins into one string listing the five attributes
  // in the order of the member list after it.
  FLQ_TUPLE(PTTShapeAssignment,
            "tuple<int64 journeyShapeRef,ustring datedVehicleJourneyRef,ustring date,"
            "ustring journeyPatternRef,int64 journeyShapeInJourneyPattern_ID>",
            journeyShapeRef, datedVehicleJourneyRef, date, journeyPatternRef,
            journeyShapeInJourneyPattern_ID)
};

struct HistoryQueryNotification : FLQ::TupleBase<HistoryQueryNotification> {
  FLQ::int64 journeyShapeInJourneyPattern_ID = 0;
  FLQ::int32 sampleInterval = 0;
  FLQ::int64 notifyID = 0;
  FLQ_TUPLE(HistoryQueryNotification,
            "tuple<int64 journeyShapeInJourneyPattern_ID,int32 sampleInterval,int64 notifyID>",
            journeyShapeInJourneyPattern_ID, sampleInterval, notifyID)
};

struct HistorySubmitNotification : FLQ::TupleBase<HistorySubmitNotification> {
  FLQ::int64 journeyShapeInJourneyPattern_ID = 0;
  FLQ::ustring journeyPatternRef;
  // notifyTime has no initializer; a default-built record holds whatever FLQ::timestamp sets by
  // default.
  FLQ::timestamp notifyTime;
  FLQ_TUPLE(HistorySubmitNotification,
            "tuple<int64 journeyShapeInJourneyPattern_ID,ustring journeyPatternRef,"
            "timestamp notifyTime>",
            journeyShapeInJourneyPattern_ID, journeyPatternRef, notifyTime)
};

// Stand-ins for the history record types.
struct ShapeUpdateId : FLQ::TupleBase<ShapeUpdateId> {
  FLQ::int64 journeyShapeInJourneyPattern_ID = 0;
  // The member and the name in the type text are spelled alike, lastUpateID, and must stay alike.
  FLQ::int64 lastUpateID = 0;
  FLQ_TUPLE(ShapeUpdateId, "tuple<int64 journeyShapeInJourneyPattern_ID,int64 lastUpateID>",
            journeyShapeInJourneyPattern_ID, lastUpateID)
};

struct JourneyTimes : FLQ::TupleBase<JourneyTimes> {
  FLQ::int64 journeyShapeInJourneyPattern_ID = 0;
  FLQ::ustring journeyPatternRef;
  // A list of int32 values, written list<int32> in the type text.
  FLQ::list<FLQ::int32> time;
  FLQ_TUPLE(JourneyTimes,
            "tuple<int64 journeyShapeInJourneyPattern_ID,ustring journeyPatternRef,"
            "list<int32> time>",
            journeyShapeInJourneyPattern_ID, journeyPatternRef, time)
};

}  // namespace flqtest
