// The seven spatial loads wired as in shape-builder, for tests and benchmarks that run them under
// the application host: each a JDBCSource on one data-access method of SpatialReferenceDAO, through
// its grouper where it has one, into one input of a consumer. Header only.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "platform/runtime/AppDescription.h"

namespace shapeConstructor::spatialLoader::testing {

struct SpatialLoad {
  const char* method;            // the source's data-access method
  const char* grouper;           // grouping kind; nullptr: the source feeds the consumer directly
  const char* empty_collection;  // the grouper's initialCollection
};

// In the order of the shape constructor's inputs 0 to 6.
inline constexpr SpatialLoad kSpatialLoads[7] = {
    {"stopLink", nullptr, nullptr},
    {"stopLinkRouteLink", "StopLinkAllRouteLinks", "[]"},
    {"journeyPatternAssignedStopLinkDetail", "JourneyPatternAllAssignedStopLinks", "{}"},
    {"pointPosition", nullptr, nullptr},
    {"busStopPosition", nullptr, nullptr},
    {"journeyPatternShape", "JourneyPatternShapes", "[]"},
    {"journeyShapeStopLink", "JourneyShapeStopLinks", "[]"}};

// The deployed name of the source that reads data-access method `method`: the method's name with a
// capital, "stopLink" read by "shapeConstructor::spatialLoader::StopLink".
inline std::string sourceName(std::string method) {
  if (!method.empty() && method[0] >= 'a' && method[0] <= 'z') method[0] -= 'a' - 'A';
  return "shapeConstructor::spatialLoader::" + method;
}

// Adds the source of `load` (named sourceName(method), with the database settings `db`;
// dbDaoClass and dbDaoMethod are set here) and its grouper to `pe`, and to `d` the
// streams from the source, through the grouper, to input `port` of operator `consumer`.
inline void addSpatialLoad(FLQ::AppDescription& d, FLQ::ProcessingElementDescription& pe,
                           const SpatialLoad& load, std::map<std::string, std::string> db,
                           const std::string& consumer, FLQ::uint32 port) {
  FLQ::OperatorDescription source;
  source.name = sourceName(load.method);
  source.kind = "com.orvik.qrl.pendar.lumo.util::JDBCSource";
  source.constants = std::move(db);
  source.constants["dbDaoClass"] = "SpatialReferenceDAO";
  source.constants["dbDaoMethod"] = load.method;
  pe.operators.push_back(source);
  if (load.grouper == nullptr) {
    d.streams.push_back({{source.name, 0}, {consumer, port}});
    return;
  }
  FLQ::OperatorDescription grouper;
  grouper.name = std::string("shapeConstructor::spatialLoader::") + load.grouper;
  grouper.kind = grouper.name;
  grouper.constants = {{"initialCollection", load.empty_collection},
                       {"groupPort", "0"},
                       {"resetGroups", "{}"},
                       {"punctuationPort", "0"},
                       {"initialGroups", "{}"}};
  pe.operators.push_back(grouper);
  d.streams.push_back({{source.name, 0}, {grouper.name, 0}});
  d.streams.push_back({{grouper.name, 0}, {consumer, port}});
}

}  // namespace shapeConstructor::spatialLoader::testing
