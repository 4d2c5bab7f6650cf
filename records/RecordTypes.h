// Every record type of the core records, as one list. The library registers each of them with
// FLQ::TupleRegistry under its type string when it is loaded, so that a record of any of these
// types can be created from its type string alone; a type string that does not match its members
// aborts the load with both strings.
#pragma once

#include <cstddef>

#include "records/HistoryNoticeRecords.h"
#include "records/JourneyShapeRecords.h"
#include "records/ShapeConstructionRecords.h"
#include "records/ShapeMessageParams.h"
#include "records/SpatialCache.h"
#include "records/SpatialRecords.h"
#include "records/TimetableRecords.h"

namespace com::orvik::qrl::pendar::lumo::main {

template <class... T>
struct RecordTypeList {
  static constexpr std::size_t kCount = sizeof...(T);
};

using AllRecordTypes = RecordTypeList<
    // JourneyShapeRecords.h
    StopOnShape, MileStoneOffset, ShapeLocation, JourneyShape, JourneyStopShape,
    JourneyMileStoneShape,
    // TimetableRecords.h
    DateTrigger, PTTCallRow, DatedCall, DatedVehicleJourney, PTTJourneyAccumulator, DatedJourneyKey,
    PTTMonitorReport, PTTMonitorCounts, PTTLoadStatus, RefreshOutcome, JourneyPatternOfJourney,
    StopOfJourney,
    // SpatialRecords.h
    RouteLink, LatLon, StopPair, JourneyShapeRefItem, StopLinkDetail, StopLinkChoice, StopLinkRow,
    StopLinkRouteLinkRow, PointPositionRow, BusStopPositionRow, JourneyPatternShapeRow,
    JourneyShapeStopLinkRow, AssignedStopLinkRow, StopLinkRouteLinksAccumulator,
    JourneyPatternShapesAccumulator, JourneyShapeStopLinksAccumulator, AssignedStopLinksAccumulator,
    StopLinkRouteLinkList, JourneyPatternAssignedStopLinks, JourneyPatternShapeList,
    JourneyShapeStopLinkList,
    // SpatialCache.h
    SpatialCache,
    // ShapeConstructionRecords.h
    LogicalJourneyShape, PhysicalShapeParts, PhysicalShape, StopSeqOffset, StopLinkSeq,
    PTTJourneyShape, PTTShapeAssignment, ShapeInPatternOfJourney, StatusFlag,
    // ShapeMessageParams.h
    StopRefParam, StopLinkRefParam, PointRefParam, StopLinkEnds, JourneyShapeRefParam,
    JourneyPatternOfJourneyParam, RouteLinkLengthParam, ShapeSizeParam, JourneyShapeOfJourney,
    JourneyShapeAssignment,
    // HistoryNoticeRecords.h
    HistoryQueryNotification, HistorySubmitNotification>;

}  // namespace com::orvik::qrl::pendar::lumo::main
