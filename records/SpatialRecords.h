// Records that carry the spatial reference network from the database into the shape constructor:
// element records, one row record per result row of each database source, the accumulators of the
// grouping operators and the list records they emit. The cache itself is SpatialCache.h.
//
// Offsets and lengths are metres; latitudes and longitudes are degrees on WGS84; ids are int64
// database keys except stop and journey-pattern ids, which are ustring texts compared by exact
// code-point equality.
// Grouping rule: a group collects the rows of one key until it holds the count the rows announce,
// then leaves as one list record in arrival order (sequence attributes are not read); a punctuation
// drops the groups still open.
#pragma once

#include "platform/runtime/Tuple.h"

namespace com::orvik::qrl::pendar::lumo::main {

// ---- Element records ----

// One route link: a directed piece of road between two points.
struct RouteLink : FLQ::TupleBase<RouteLink> {
  FLQ::int64 routeLinkRef = 0;
  FLQ::int64 startPointRef = 0;
  FLQ::int64 endPointRef = 0;
  FLQ::float64 length = 0;
  FLQ_TUPLE(RouteLink,
            "tuple<int64 routeLinkRef,int64 startPointRef,int64 endPointRef,float64 length>",
            routeLinkRef, startPointRef, endPointRef, length)
};

// A position.
struct LatLon : FLQ::TupleBase<LatLon> {
  FLQ::float64 latitude = 0;
  FLQ::float64 longitude = 0;
  FLQ_TUPLE(LatLon, "tuple<float64 latitude,float64 longitude>", latitude, longitude)
};

// An ordered pair of stops: the key of the stop-link maps (equal when both texts are equal) and the
// parameter record of BQRZW0033E.
struct StopPair : FLQ::TupleBase<StopPair> {
  FLQ::ustring startStopRef;
  FLQ::ustring endStopRef;
  FLQ_TUPLE(StopPair, "tuple<ustring startStopRef,ustring endStopRef>", startStopRef, endStopRef)
};

// One journey shape of a journey pattern: id is its journeyShapeInJourneyPattern_ID,
// journeyShapeRef its stop-link sequence.
struct JourneyShapeRefItem : FLQ::TupleBase<JourneyShapeRefItem> {
  FLQ::int64 id = 0;
  FLQ::int64 journeyShapeRef = 0;
  FLQ_TUPLE(JourneyShapeRefItem, "tuple<int64 id,int64 journeyShapeRef>", id, journeyShapeRef)
};

// Everything known of one stop link.
// Offset rule: a journey's first stop lies at startOffset; the end stop at (start stop's offset)
// - startOffset + (sum of routeLinks lengths) + endOffset.
struct StopLinkDetail : FLQ::TupleBase<StopLinkDetail> {
  FLQ::int64 id = 0;
  FLQ::ustring startStopRef;
  FLQ::ustring endStopRef;
  FLQ::ustring isDefault;
  FLQ::float64 startOffset = 0;
  FLQ::float64 endOffset = 0;
  FLQ::list<RouteLink> routeLinks;
  FLQ_TUPLE(StopLinkDetail,
            "tuple<int64 id,ustring startStopRef,ustring endStopRef,ustring isDefault,"
            "float64 startOffset,float64 endOffset,list<tuple<int64 routeLinkRef,"
            "int64 startPointRef,int64 endPointRef,float64 length>> routeLinks>",
            id, startStopRef, endStopRef, isDefault, startOffset, endOffset, routeLinks)
};

// All stop links between one stop pair, in the order their rows arrived, and the default among
// them. dft is a 0-based index into all (the link whose isDefault text is a configured default
// flag); readers check it against all.size().
struct StopLinkChoice : FLQ::TupleBase<StopLinkChoice> {
  FLQ::int32 dft = 0;
  FLQ::list<FLQ::int64> all;
  FLQ_TUPLE(StopLinkChoice, "tuple<int32 dft,list<int64> all>", dft, all)
};

// ---- Row records, one per result row ----

// One stop link (shape constructor input 0).
struct StopLinkRow : FLQ::TupleBase<StopLinkRow> {
  FLQ::int64 id = 0;
  FLQ::ustring startStopRef;
  FLQ::ustring endStopRef;
  FLQ::ustring isDefault;
  FLQ::float64 startOffset = 0;
  FLQ::float64 endOffset = 0;
  FLQ_TUPLE(StopLinkRow,
            "tuple<int64 id,ustring startStopRef,ustring endStopRef,ustring isDefault,"
            "float64 startOffset,float64 endOffset>",
            id, startStopRef, endStopRef, isDefault, startOffset, endOffset)
};

// One route link of stop link stopLinkRef, which has routeLinkCount of them.
struct StopLinkRouteLinkRow : FLQ::TupleBase<StopLinkRouteLinkRow> {
  FLQ::int64 stopLinkRef = 0;
  FLQ::int32 routeLinkCount = 0;
  FLQ::int32 routeLinkSeq = 0;
  FLQ::int64 routeLinkRef = 0;
  FLQ::int64 startPointRef = 0;
  FLQ::int64 endPointRef = 0;
  FLQ::float64 length = 0;
  FLQ_TUPLE(StopLinkRouteLinkRow,
            "tuple<int64 stopLinkRef,int32 routeLinkCount,int32 routeLinkSeq,int64 routeLinkRef,"
            "int64 startPointRef,int64 endPointRef,float64 length>",
            stopLinkRef, routeLinkCount, routeLinkSeq, routeLinkRef, startPointRef, endPointRef,
            length)
};

// Position of a point (shape constructor input 3).
struct PointPositionRow : FLQ::TupleBase<PointPositionRow> {
  FLQ::int64 pointRef = 0;
  FLQ::float64 latitude = 0;
  FLQ::float64 longitude = 0;
  FLQ_TUPLE(PointPositionRow, "tuple<int64 pointRef,float64 latitude,float64 longitude>", pointRef,
            latitude, longitude)
};

// Position of a stop (shape constructor input 4).
struct BusStopPositionRow : FLQ::TupleBase<BusStopPositionRow> {
  FLQ::ustring stopRef;
  FLQ::float64 latitude = 0;
  FLQ::float64 longitude = 0;
  FLQ_TUPLE(BusStopPositionRow, "tuple<ustring stopRef,float64 latitude,float64 longitude>",
            stopRef, latitude, longitude)
};

// One shape of a journey pattern, which has count of them.
struct JourneyPatternShapeRow : FLQ::TupleBase<JourneyPatternShapeRow> {
  FLQ::ustring journeyPatternRef;
  FLQ::int32 count = 0;
  FLQ::int64 id = 0;
  FLQ::int64 journeyShapeRef = 0;
  FLQ_TUPLE(JourneyPatternShapeRow,
            "tuple<ustring journeyPatternRef,int32 count,int64 id,int64 journeyShapeRef>",
            journeyPatternRef, count, id, journeyShapeRef)
};

// One stop link of a journey shape, which has stopLinkCount of them.
struct JourneyShapeStopLinkRow : FLQ::TupleBase<JourneyShapeStopLinkRow> {
  FLQ::int64 journeyShapeRef = 0;
  FLQ::int32 stopLinkCount = 0;
  FLQ::int32 stopLinkSeq = 0;
  FLQ::int64 stopLinkRef = 0;
  FLQ_TUPLE(JourneyShapeStopLinkRow,
            "tuple<int64 journeyShapeRef,int32 stopLinkCount,int32 stopLinkSeq,int64 stopLinkRef>",
            journeyShapeRef, stopLinkCount, stopLinkSeq, stopLinkRef)
};

// The stop link assigned to one stop pair of a journey pattern, which has count assigned pairs.
struct AssignedStopLinkRow : FLQ::TupleBase<AssignedStopLinkRow> {
  FLQ::ustring journeyPatternRef;
  FLQ::int32 count = 0;
  FLQ::ustring startStopRef;
  FLQ::ustring endStopRef;
  FLQ::int64 stopLinkRef = 0;
  FLQ_TUPLE(AssignedStopLinkRow,
            "tuple<ustring journeyPatternRef,int32 count,ustring startStopRef,ustring endStopRef,"
            "int64 stopLinkRef>",
            journeyPatternRef, count, startStopRef, endStopRef, stopLinkRef)
};

// ---- Accumulators of the grouping operators: expected count, elements so far ----

// Keyed by stopLinkRef.
struct StopLinkRouteLinksAccumulator : FLQ::TupleBase<StopLinkRouteLinksAccumulator> {
  FLQ::int32 routeLinkCount = 0;
  FLQ::list<RouteLink> routeLinks;
  FLQ_TUPLE(StopLinkRouteLinksAccumulator,
            "tuple<int32 routeLinkCount,list<tuple<int64 routeLinkRef,int64 startPointRef,"
            "int64 endPointRef,float64 length>> routeLinks>",
            routeLinkCount, routeLinks)
};

// Keyed by journeyPatternRef.
struct JourneyPatternShapesAccumulator : FLQ::TupleBase<JourneyPatternShapesAccumulator> {
  FLQ::int32 count = 0;
  FLQ::list<JourneyShapeRefItem> journeyShapes;
  FLQ_TUPLE(JourneyPatternShapesAccumulator,
            "tuple<int32 count,list<tuple<int64 id,int64 journeyShapeRef>> journeyShapes>", count,
            journeyShapes)
};

// Keyed by journeyShapeRef.
struct JourneyShapeStopLinksAccumulator : FLQ::TupleBase<JourneyShapeStopLinksAccumulator> {
  FLQ::int32 stopLinkCount = 0;
  FLQ::list<FLQ::int64> stopLinks;
  FLQ_TUPLE(JourneyShapeStopLinksAccumulator, "tuple<int32 stopLinkCount,list<int64> stopLinks>",
            stopLinkCount, stopLinks)
};

// Keyed by journeyPatternRef. A repeated stop pair overwrites its entry, so the group completes
// only once count distinct pairs have arrived.
struct AssignedStopLinksAccumulator : FLQ::TupleBase<AssignedStopLinksAccumulator> {
  FLQ::int32 count = 0;
  FLQ::map<StopPair, FLQ::int64> stopLinks;
  FLQ_TUPLE(AssignedStopLinksAccumulator,
            "tuple<int32 count,map<tuple<ustring startStopRef,ustring endStopRef>,int64> "
            "stopLinks>",
            count, stopLinks)
};

// ---- List records, one per completed group (shape constructor inputs 1, 2, 5, 6) ----

// Input 1: a stop link and its route links in arrival order.
struct StopLinkRouteLinkList : FLQ::TupleBase<StopLinkRouteLinkList> {
  FLQ::int64 stopLinkRef = 0;
  FLQ::list<RouteLink> routeLinks;
  FLQ_TUPLE(StopLinkRouteLinkList,
            "tuple<int64 stopLinkRef,list<tuple<int64 routeLinkRef,int64 startPointRef,"
            "int64 endPointRef,float64 length>> routeLinks>",
            stopLinkRef, routeLinks)
};

// Input 2: a journey pattern and its assigned stop link per stop pair.
struct JourneyPatternAssignedStopLinks : FLQ::TupleBase<JourneyPatternAssignedStopLinks> {
  FLQ::ustring journeyPatternRef;
  FLQ::map<StopPair, FLQ::int64> stopLinks;
  FLQ_TUPLE(JourneyPatternAssignedStopLinks,
            "tuple<ustring journeyPatternRef,map<tuple<ustring startStopRef,ustring endStopRef>,"
            "int64> stopLinks>",
            journeyPatternRef, stopLinks)
};

// Input 5: a journey pattern and its shapes in arrival order, the first taken as the most recent.
struct JourneyPatternShapeList : FLQ::TupleBase<JourneyPatternShapeList> {
  FLQ::ustring journeyPatternRef;
  FLQ::list<JourneyShapeRefItem> journeyShapes;
  FLQ_TUPLE(JourneyPatternShapeList,
            "tuple<ustring journeyPatternRef,list<tuple<int64 id,int64 journeyShapeRef>> "
            "journeyShapes>",
            journeyPatternRef, journeyShapes)
};

// Input 6: a journey shape and its stop links in arrival order.
struct JourneyShapeStopLinkList : FLQ::TupleBase<JourneyShapeStopLinkList> {
  FLQ::int64 journeyShapeRef = 0;
  FLQ::list<FLQ::int64> stopLinks;
  FLQ_TUPLE(JourneyShapeStopLinkList, "tuple<int64 journeyShapeRef,list<int64> stopLinks>",
            journeyShapeRef, stopLinks)
};

}  // namespace com::orvik::qrl::pendar::lumo::main
