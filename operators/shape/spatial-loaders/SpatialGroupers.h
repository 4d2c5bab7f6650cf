// The four grouping operators of the spatial loads, each a CountedGroups kind (see
// operators/common/CountedGroups.h for the algorithm, settings, logging and threads):
//
//   shapeConstructor::spatialLoader::StopLinkAllRouteLinks
//     StopLinkRouteLinkRow → StopLinkRouteLinkList; key stopLinkRef, count routeLinkCount; appends
//     a RouteLink per row. State: stopLinkAllRouteLinkAttr, stopLinks.
//   shapeConstructor::spatialLoader::JourneyPatternAllAssignedStopLinks
//     AssignedStopLinkRow → JourneyPatternAssignedStopLinks; key journeyPatternRef, count count;
//     puts StopPair → stopLinkRef (a repeated pair replaces its stop link and does not grow the
//     group). State: stopLinkAttr, stopLinks.
//   shapeConstructor::spatialLoader::JourneyPatternShapes
//     JourneyPatternShapeRow → JourneyPatternShapeList; key journeyPatternRef, count count; appends
//     a JourneyShapeRefItem {id, journeyShapeRef}. State: allShapeAttribute, journeys.
//   shapeConstructor::spatialLoader::JourneyShapeStopLinks
//     JourneyShapeStopLinkRow → JourneyShapeStopLinkList; key journeyShapeRef, count stopLinkCount;
//     appends stopLinkRef. State: allStopLinkAttribute, journeys.
//
// Sequence attributes (routeLinkSeq, stopLinkSeq) are not read: a list keeps the order of arrival,
// which the sources give by their ORDER BY.
#pragma once

#include "operators/common/CountedGroups.h"
#include "records/SpatialRecords.h"

namespace shapeConstructor::spatialLoader {

namespace rec = com::orvik::qrl::pendar::lumo::main;

struct StopLinkRouteLinksTraits {
  using Row = rec::StopLinkRouteLinkRow;
  using Key = FLQ::int64;
  using Collection = FLQ::list<rec::RouteLink>;
  using Accumulator = rec::StopLinkRouteLinksAccumulator;
  using Output = rec::StopLinkRouteLinkList;
  static constexpr auto kCount = &Accumulator::routeLinkCount;
  static constexpr auto kElements = &Accumulator::routeLinks;
  static constexpr const char* kScratchVariable = "stopLinkAllRouteLinkAttr";
  static constexpr const char* kGroupsVariable = "stopLinks";
  static const Key& key(const Row& row) { return row.stopLinkRef; }
  static FLQ::int32 count(const Row& row) { return row.routeLinkCount; }
  static void add(Collection& links, const Row& row) {
    rec::RouteLink& link = links.emplace_back();
    link.routeLinkRef = row.routeLinkRef;
    link.startPointRef = row.startPointRef;
    link.endPointRef = row.endPointRef;
    link.length = row.length;
  }
  static void fill(Output& out, const Key& key, Collection&& links, const Row&) {
    out.stopLinkRef = key;
    out.routeLinks = std::move(links);
  }
};

struct AssignedStopLinksTraits {
  using Row = rec::AssignedStopLinkRow;
  using Key = FLQ::ustring;
  using Collection = FLQ::map<rec::StopPair, FLQ::int64>;
  using Accumulator = rec::AssignedStopLinksAccumulator;
  using Output = rec::JourneyPatternAssignedStopLinks;
  static constexpr auto kCount = &Accumulator::count;
  static constexpr auto kElements = &Accumulator::stopLinks;
  static constexpr const char* kScratchVariable = "stopLinkAttr";
  static constexpr const char* kGroupsVariable = "stopLinks";
  static const Key& key(const Row& row) { return row.journeyPatternRef; }
  static FLQ::int32 count(const Row& row) { return row.count; }
  static void add(Collection& links, const Row& row) {
    rec::StopPair pair;
    pair.startStopRef = row.startStopRef;
    pair.endStopRef = row.endStopRef;
    links.insert_or_assign(std::move(pair), row.stopLinkRef);
  }
  static void fill(Output& out, const Key& key, Collection&& links, const Row&) {
    out.journeyPatternRef = key;
    out.stopLinks = std::move(links);
  }
};

struct JourneyPatternShapesTraits {
  using Row = rec::JourneyPatternShapeRow;
  using Key = FLQ::ustring;
  using Collection = FLQ::list<rec::JourneyShapeRefItem>;
  using Accumulator = rec::JourneyPatternShapesAccumulator;
  using Output = rec::JourneyPatternShapeList;
  static constexpr auto kCount = &Accumulator::count;
  static constexpr auto kElements = &Accumulator::journeyShapes;
  static constexpr const char* kScratchVariable = "allShapeAttribute";
  static constexpr const char* kGroupsVariable = "journeys";
  static const Key& key(const Row& row) { return row.journeyPatternRef; }
  static FLQ::int32 count(const Row& row) { return row.count; }
  static void add(Collection& shapes, const Row& row) {
    rec::JourneyShapeRefItem& item = shapes.emplace_back();
    item.id = row.id;
    item.journeyShapeRef = row.journeyShapeRef;
  }
  static void fill(Output& out, const Key& key, Collection&& shapes, const Row&) {
    out.journeyPatternRef = key;
    out.journeyShapes = std::move(shapes);
  }
};

struct JourneyShapeStopLinksTraits {
  using Row = rec::JourneyShapeStopLinkRow;
  using Key = FLQ::int64;
  using Collection = FLQ::list<FLQ::int64>;
  using Accumulator = rec::JourneyShapeStopLinksAccumulator;
  using Output = rec::JourneyShapeStopLinkList;
  static constexpr auto kCount = &Accumulator::stopLinkCount;
  static constexpr auto kElements = &Accumulator::stopLinks;
  static constexpr const char* kScratchVariable = "allStopLinkAttribute";
  static constexpr const char* kGroupsVariable = "journeys";
  static const Key& key(const Row& row) { return row.journeyShapeRef; }
  static FLQ::int32 count(const Row& row) { return row.stopLinkCount; }
  static void add(Collection& links, const Row& row) { links.push_back(row.stopLinkRef); }
  static void fill(Output& out, const Key& key, Collection&& links, const Row&) {
    out.journeyShapeRef = key;
    out.stopLinks = std::move(links);
  }
};

using StopLinkAllRouteLinks = lumo::common::CountedGroups<StopLinkRouteLinksTraits>;
using JourneyPatternAllAssignedStopLinks = lumo::common::CountedGroups<AssignedStopLinksTraits>;
using JourneyPatternShapes = lumo::common::CountedGroups<JourneyPatternShapesTraits>;
using JourneyShapeStopLinks = lumo::common::CountedGroups<JourneyShapeStopLinksTraits>;

}  // namespace shapeConstructor::spatialLoader
