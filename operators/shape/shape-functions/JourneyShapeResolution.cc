/*
 * Turns a timetable journey's consecutive calls into stop links, builds its stop list, and finds
 * the first cached shape of its pattern with the same stop-link sequence. GetJourneyShape4PTT
 * calls resolvePair once per pair, then GetStopList, then GetCompatibleShapeInCache. Its fail
 * lambda resets every output, so a failing caller gets no partial result. The other functions
 * decide whether a shape must be published, merge pattern-to-shape maps, reorder a shape list, and
 * number stop links and stops from 1 for a request. Every function reads the SpatialCache only.
 */
#include "operators/shape/shape-functions/JourneyShapeResolution.h"

#include <algorithm>
#include <optional>

#include "lib/logging/ZWLogger.h"
#include "operators/shape/shape-functions/StopList.h"
#include "records/ShapeMessageParams.h"

namespace com::orvik::qrl::pendar::lumo::main {
namespace {

// The stop link of one pair: assigned to the pattern, else the pair's default; none when the pair
// is unknown or its dft does not designate an element of its `all` (settings that give such a dft
// must not make the lookup index outside the list).
std::optional<FLQ::int64> resolvePair(const StopPair& pair,
                                      const FLQ::map<StopPair, FLQ::int64>* assigned,
                                      const SpatialCache& cache) {
  // A stop link assigned to the pattern takes precedence over the pair's default.
  if (assigned != nullptr) {
    const auto a = assigned->find(pair);
    if (a != assigned->end()) return a->second;
  }
  const auto choice = cache.stopLinks.find(pair);
  if (choice == cache.stopLinks.end()) return std::nullopt;
  const StopLinkChoice& c = choice->second;
  // With three entries in all, dft 2 gives all[2], while dft 3 or -1 gives no link.
  if (c.dft < 0 || static_cast<std::size_t>(c.dft) >= c.all.size()) return std::nullopt;
  return c.all[static_cast<std::size_t>(c.dft)];
}

}  // namespace

FLQ::boolean GetJourneyShape4PTT(const DatedVehicleJourney& ptt, const SpatialCache& spatialCache,
                                 LogicalJourneyShape& shape, FLQ::list<StopOnShape>& stopList,
                                 FLQ::int32& pos) {
  // The outputs are reset before the loop, so a successful call fills lists that start empty.
  shape.journeyShapeRef = -1;
  shape.journeyShapeInJourneyPattern_ID = -1;
  shape.stopLinks.clear();
  stopList.clear();
  const FLQ::ustring& jpRef = ptt.journeyPatternRef;

  // The reset is repeated here because the loop may already have pushed links before a pair fails.
  // Each failure path logs the journey's pattern and ref.
  auto fail = [&]() {
    shape.journeyShapeRef = -1;
    shape.journeyShapeInJourneyPattern_ID = -1;
    shape.stopLinks.clear();
    stopList.clear();
    pos = -1;
    JourneyPatternOfJourneyParam param;
    param.journeyPattern = jpRef;
    param.datedVehicleJourneyRef = ptt.datedVehicleJourneyRef;
    ZWLogger::ErrorMessage("GetJourneyShape4PTT", "BQRZW0103E", param);
    return false;
  };

  // An empty call list is rejected before size() - 1 below, which would wrap around for an
  // unsigned zero.
  if (ptt.datedCall.empty()) return fail();
  const auto assignedOfPattern = spatialCache.assignedStopLinks.find(jpRef);
  // The pointer is null when the pattern has no assigned links; resolvePair then uses the defaults
  // only.
  const FLQ::map<StopPair, FLQ::int64>* assigned =
      assignedOfPattern == spatialCache.assignedStopLinks.end() ? nullptr
                                                                : &assignedOfPattern->second;
  StopPair pair;
  shape.stopLinks.reserve(ptt.datedCall.size() - 1);
  // Calls A, B, C, D give the pairs (A,B), (B,C), (C,D) and three links. A single call gives no
  // pair and an empty link list, which is then passed to GetStopList.
  for (std::size_t k = 0; k + 1 < ptt.datedCall.size(); ++k) {
    pair.startStopRef = ptt.datedCall[k].stopRef;
    pair.endStopRef = ptt.datedCall[k + 1].stopRef;
    const std::optional<FLQ::int64> link = resolvePair(pair, assigned, spatialCache);
    if (!link) {
      // The pair's own error is logged here, and fail() then adds the journey-level error, so one
      // bad pair produces two messages.
      ZWLogger::ErrorMessage("GetJourneyShape4PTT", "BQRZW0033E", pair);
      return fail();
    }
    shape.stopLinks.push_back(*link);
  }

  if (!GetStopList(shape.stopLinks, spatialCache, stopList)) return fail();
  FLQ::int64 id = -1;
  // Finding no cached match still counts as success, with journeyShapeRef, id and pos all -1.
  shape.journeyShapeRef = GetCompatibleShapeInCache(shape.stopLinks, jpRef, spatialCache, id, pos);
  shape.journeyShapeInJourneyPattern_ID = id;
  return true;
}

FLQ::int64 GetCompatibleShapeInCache(const FLQ::list<FLQ::int64>& stopLinks,
                                     const FLQ::ustring& jpRef, const SpatialCache& spatialCache,
                                     FLQ::int64& id, FLQ::int32& index) {
  // The index is incremented before the lookup, so items skipped for missing links still count. A
  // match on the third item gives index 2.
  index = -1;
  const auto shapes = spatialCache.journeyPatternShape.find(jpRef);
  if (shapes != spatialCache.journeyPatternShape.end()) {
    for (const JourneyShapeRefItem& item : shapes->second) {
      ++index;
      const auto links = spatialCache.journeyShape.find(item.journeyShapeRef);
      if (links == spatialCache.journeyShape.end()) {
        JourneyShapeRefParam param;
        param.journeyShapeRef = item.journeyShapeRef;
        ZWLogger::ErrorMessage("GetCompatibleShapeInCache", "BQRZW0041E", param);
        continue;
      }
      // Whole-list equality, so the ids, their order and the length must all agree.
      if (links->second == stopLinks) {
        id = item.id;
        return item.journeyShapeRef;
      }
    }
  }
  // The loop may have advanced index past -1, so a miss resets it.
  index = -1;
  id = -1;
  return -1;
}

FLQ::boolean RequireNewJourneyShape(
    const FLQ::ustring& journeyPatternRef, FLQ::int64 journeyShapeRef,
    const FLQ::map<FLQ::ustring, FLQ::int64>& newJourneyShape4JourneyPattern,
    const FLQ::map<FLQ::ustring, FLQ::int64>& oldJourneyShape4JourneyPattern) {
  // The new map decides whenever it holds the pattern, even if the old map differs. With new JP1→5
  // and old JP1→7, ref 7 gives true.
  if (const auto n = newJourneyShape4JourneyPattern.find(journeyPatternRef);
      n != newJourneyShape4JourneyPattern.end()) {
    return n->second != journeyShapeRef;
  }
  if (const auto o = oldJourneyShape4JourneyPattern.find(journeyPatternRef);
      o != oldJourneyShape4JourneyPattern.end()) {
    return o->second != journeyShapeRef;
  }
  // A pattern absent from both maps always needs publishing.
  return true;
}

void MergeJourneyShape4JourneyPattern(const FLQ::map<FLQ::ustring, FLQ::int64>& source,
                                      FLQ::map<FLQ::ustring, FLQ::int64>& target) {
  for (const auto& [pattern, shape] : source) target[pattern] = shape;
}

void MoveElement(FLQ::list<JourneyShapeRefItem>& collection, FLQ::int32 source, FLQ::int32 target) {
  const auto size = static_cast<FLQ::int64>(collection.size());
  // The bounds are checked against the size as int64, so a negative or too-large position is
  // rejected before any iterator arithmetic.
  if (source == target || source < 0 || target < 0 || source >= size || target >= size) return;
  const auto first = collection.begin();
  // A rotation keeps the other elements' order; towards the end the element lands at target - 1.
  if (target < source) {
    // On [a,b,c,d], source 3 and target 1 give rotate(b, d, end) and [a,d,b,c].
    std::rotate(first + target, first + source, first + source + 1);
  } else {
    // On [a,b,c,d], source 0 and target 3 give rotate(a, b, d) and [b,c,a,d], so a lands at index
    // 2.
    std::rotate(first + source, first + source + 1, first + target);
  }
}

void GetStopLinks4DB(const FLQ::list<FLQ::int64>& stopLinks, FLQ::list<StopLinkSeq>& dbStopLinks) {
  dbStopLinks.clear();
  FLQ::int32 seq = 0;
  for (const FLQ::int64 id : stopLinks) {
    StopLinkSeq& s = dbStopLinks.emplace_back();
    s.stopLink = id;
    // Pre-increment numbers from 1: links 11 and 12 become (11,1) and (12,2).
    s.seq = ++seq;
  }
}

void GetStopList4DB(const FLQ::list<StopOnShape>& stopList, FLQ::list<StopSeqOffset>& dbStopList) {
  dbStopList.clear();
  FLQ::int32 seq = 0;
  for (const StopOnShape& stop : stopList) {
    StopSeqOffset& s = dbStopList.emplace_back();
    s.stopRef = stop.stopRef;
    s.seq = ++seq;
    // The offset is copied unchanged; only the sequence number is new.
    s.offset = stop.offset;
  }
}

}  // namespace com::orvik::qrl::pendar::lumo::main
