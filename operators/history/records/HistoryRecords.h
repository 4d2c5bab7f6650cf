// The record types of the journey-shape history (shape-history). Notices, CountParam and
// VersionedJourneyHistory are defined with their producers and used here by name.
#pragma once

#include "platform/runtime/Tuple.h"

namespace com::orvik::qrl::pendar::lumo::main {

// One past journey of a shape: one passing time (seconds from milestone 1) per milestone, in
// milestone order as the history point query delivered them.
struct JourneyTimes : FLQ::TupleBase<JourneyTimes> {
  FLQ::int64 journeyShapeInJourneyPattern_ID = 0;
  FLQ::ustring journeyPatternRef;
  FLQ::list<FLQ::int32> time;
  FLQ_TUPLE(
      JourneyTimes,
      "tuple<int64 journeyShapeInJourneyPattern_ID,ustring journeyPatternRef,list<int32> time>",
      journeyShapeInJourneyPattern_ID, journeyPatternRef, time)
};

// The newest update id (stored trajectory id) of a shape's history; the adapter's next query for
// the shape asks for the journeys stored after it.
struct ShapeUpdateId : FLQ::TupleBase<ShapeUpdateId> {
  FLQ::int64 journeyShapeInJourneyPattern_ID = 0;
  FLQ::int64 lastUpateID = 0;
  FLQ_TUPLE(ShapeUpdateId, "tuple<int64 journeyShapeInJourneyPattern_ID,int64 lastUpateID>",
            journeyShapeInJourneyPattern_ID, lastUpateID)
};

// The adapter's ring of one shape: count filled slots (kept equal to time.size()).
struct ShapeHistoryRing : FLQ::TupleBase<ShapeHistoryRing> {
  FLQ::uint16 count = 0;
  FLQ::list<FLQ::list<FLQ::int32>> time;
  FLQ_TUPLE(ShapeHistoryRing, "tuple<uint16 count,list<list<int32>> time>", count, time)
};

// The shape and version stamp of a journey pattern's last full history send.
struct SubmittedShapeVersion : FLQ::TupleBase<SubmittedShapeVersion> {
  FLQ::int64 shapeID = 0;
  FLQ::uint64 shapeVersionTime = 0;
  FLQ_TUPLE(SubmittedShapeVersion, "tuple<int64 shapeID,uint64 shapeVersionTime>", shapeID,
            shapeVersionTime)
};

// Parameters {0} pattern, {1} shape of the adapter's informational messages.
struct PatternShapeId : FLQ::TupleBase<PatternShapeId> {
  FLQ::ustring journeyPatternRef;
  FLQ::int64 shapeID = 0;
  FLQ_TUPLE(PatternShapeId, "tuple<ustring journeyPatternRef,int64 shapeID>", journeyPatternRef,
            shapeID)
};

// Starts the initial history load.
struct SampleIntervalTrigger : FLQ::TupleBase<SampleIntervalTrigger> {
  FLQ::int32 sampleInterval = 0;
  FLQ_TUPLE(SampleIntervalTrigger, "tuple<int32 sampleInterval>", sampleInterval)
};

// One passing time of a stored journey (batchRef = its trajectory id); pointSeq is not read.
struct JourneyPointHistoryRow : FLQ::TupleBase<JourneyPointHistoryRow> {
  FLQ::int64 batchRef = 0;
  FLQ::int64 journeyShapeInJourneyPattern_ID = 0;
  FLQ::ustring journeyPatternRef;
  FLQ::int32 pointCount = 0;
  FLQ::int32 pointSeq = 0;
  FLQ::int32 time = 0;
  FLQ_TUPLE(JourneyPointHistoryRow,
            "tuple<int64 batchRef,int64 journeyShapeInJourneyPattern_ID,ustring journeyPatternRef,"
            "int32 pointCount,int32 pointSeq,int32 time>",
            batchRef, journeyShapeInJourneyPattern_ID, journeyPatternRef, pointCount, pointSeq,
            time)
};

// An open journey of the history groupers: the count its first row announced, times so far.
struct JourneyHistoryAccumulator : FLQ::TupleBase<JourneyHistoryAccumulator> {
  FLQ::int32 pointCount = 0;
  FLQ::list<FLQ::int32> time;
  FLQ_TUPLE(JourneyHistoryAccumulator, "tuple<int32 pointCount,list<int32> time>", pointCount, time)
};

// Asks for a shape's update id.
struct ShapeIdKey : FLQ::TupleBase<ShapeIdKey> {
  FLQ::int64 journeyShapeInJourneyPattern_ID = 0;
  FLQ_TUPLE(ShapeIdKey, "tuple<int64 journeyShapeInJourneyPattern_ID>",
            journeyShapeInJourneyPattern_ID)
};

}  // namespace com::orvik::qrl::pendar::lumo::main
