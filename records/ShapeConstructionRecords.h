// Records with which the shape constructor works out a journey's shape, asks the database side for
// a new shape, learns the answer and reports journey assignments, and the status record of each
// persisted journey. Shape ids are -1 for "no shape"; sequence numbers of the database forms count
// from 1. The message parameter records of the shape constructor are in ShapeMessageParams.h.
//
// Flow of a journey that needs a new shape: LogicalJourneyShape with ids -1 -> PhysicalShapeParts
// kept under its DatedJourneyKey -> PTTJourneyShape (first journey of its pattern only) ->
// StatusFlag and PTTShapeAssignment back -> publication, ShapeInPatternOfJourney for each waiting
// journey. A journey whose shape is cached: LogicalJourneyShape with ids ->
// ShapeInPatternOfJourney.
#pragma once

#include "platform/runtime/Tuple.h"
#include "records/JourneyShapeRecords.h"

namespace com::orvik::qrl::pendar::lumo::main {

// ---- Working records of the shape constructor ----

// A journey's stop-link sequence (one per pair of consecutive calls) and the first cached shape of
// its pattern with an equal sequence; both ids -1 and the list empty until resolved, and after a
// failed resolution.
struct LogicalJourneyShape : FLQ::TupleBase<LogicalJourneyShape> {
  FLQ::int64 journeyShapeRef = -1;
  FLQ::int64 journeyShapeInJourneyPattern_ID = -1;
  FLQ::list<FLQ::int64> stopLinks;
  FLQ_TUPLE(LogicalJourneyShape,
            "tuple<int64 journeyShapeRef,int64 journeyShapeInJourneyPattern_ID,list<int64> "
            "stopLinks>",
            journeyShapeRef, journeyShapeInJourneyPattern_ID, stopLinks)
};

// What is kept for a journey that waits for a new shape; removed once a PTTShapeAssignment for that
// journey has been handled.
struct PhysicalShapeParts : FLQ::TupleBase<PhysicalShapeParts> {
  FLQ::list<FLQ::int64> stopLinks;
  FLQ::list<StopOnShape> stopList;
  FLQ::list<MileStoneOffset> mileStoneOffsets;
  FLQ_TUPLE(PhysicalShapeParts,
            "tuple<list<int64> stopLinks,list<tuple<ustring stopRef,float64 latitude,"
            "float64 longitude,float64 offset>> stopList,list<tuple<float64 offset,int16 seq>> "
            "mileStoneOffsets>",
            stopLinks, stopList, mileStoneOffsets)
};

// A physical shape while it is built: vertices (offsets still 0 until packed) and their coordinates
// latitude, longitude, latitude, longitude, ... in vertex order.
struct PhysicalShape : FLQ::TupleBase<PhysicalShape> {
  FLQ::list<ShapeLocation> location;
  FLQ::list<FLQ::float64> shape;
  FLQ_TUPLE(PhysicalShape,
            "tuple<list<tuple<int64 pointRef,int64 linkRef,float64 offset>> location,"
            "list<float64> shape>",
            location, shape)
};

// ---- Database requests and answers ----

// One stop in database form; seq from 1.
struct StopSeqOffset : FLQ::TupleBase<StopSeqOffset> {
  FLQ::ustring stopRef;
  FLQ::int32 seq = 0;
  FLQ::float64 offset = 0;
  FLQ_TUPLE(StopSeqOffset, "tuple<ustring stopRef,int32 seq,float64 offset>", stopRef, seq, offset)
};

// One stop link in database form; seq from 1.
struct StopLinkSeq : FLQ::TupleBase<StopLinkSeq> {
  FLQ::int64 stopLink = 0;
  FLQ::int32 seq = 0;
  FLQ_TUPLE(StopLinkSeq, "tuple<int64 stopLink,int32 seq>", stopLink, seq)
};

// Request to create a journey shape for a dated journey and assign it; at most one in flight per
// journey pattern. mileAge rule: last stop's offset minus first stop's offset, 0 for no stops.
struct PTTJourneyShape : FLQ::TupleBase<PTTJourneyShape> {
  FLQ::ustring datedVehicleJourneyRef;
  FLQ::ustring date;
  FLQ::float64 mileAge = 0;
  FLQ::list<StopSeqOffset> stops;
  FLQ::list<StopLinkSeq> stopLinks;
  FLQ::list<MileStoneOffset> mileStoneOffsets;
  FLQ_TUPLE(PTTJourneyShape,
            "tuple<ustring datedVehicleJourneyRef,ustring date,float64 mileAge,"
            "list<tuple<ustring stopRef,int32 seq,float64 offset>> stops,"
            "list<tuple<int64 stopLink,int32 seq>> stopLinks,"
            "list<tuple<float64 offset,int16 seq>> mileStoneOffsets>",
            datedVehicleJourneyRef, date, mileAge, stops, stopLinks, mileStoneOffsets)
};

// The shape the database gave a requested journey (shape constructor input 7).
struct PTTShapeAssignment : FLQ::TupleBase<PTTShapeAssignment> {
  FLQ::int64 journeyShapeRef = 0;
  FLQ::ustring datedVehicleJourneyRef;
  FLQ::ustring date;
  FLQ::ustring journeyPatternRef;
  FLQ::int64 journeyShapeInJourneyPattern_ID = 0;
  FLQ_TUPLE(PTTShapeAssignment,
            "tuple<int64 journeyShapeRef,ustring datedVehicleJourneyRef,ustring date,"
            "ustring journeyPatternRef,int64 journeyShapeInJourneyPattern_ID>",
            journeyShapeRef, datedVehicleJourneyRef, date, journeyPatternRef,
            journeyShapeInJourneyPattern_ID)
};

// A dated journey assigned to a shape the system already knows.
struct ShapeInPatternOfJourney : FLQ::TupleBase<ShapeInPatternOfJourney> {
  FLQ::ustring datedVehicleJourneyRef;
  FLQ::ustring date;
  FLQ::int64 journeyShapeInJourneyPattern_ID = 0;
  FLQ_TUPLE(ShapeInPatternOfJourney,
            "tuple<ustring datedVehicleJourneyRef,ustring date,int64 "
            "journeyShapeInJourneyPattern_ID>",
            datedVehicleJourneyRef, date, journeyShapeInJourneyPattern_ID)
};

// The outcome of persisting one journey; the refresh counter counts these without reading status.
struct StatusFlag : FLQ::TupleBase<StatusFlag> {
  FLQ::boolean status = false;
  FLQ_TUPLE(StatusFlag, "tuple<boolean status>", status)
};

}  // namespace com::orvik::qrl::pendar::lumo::main
