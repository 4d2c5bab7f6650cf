// SpatialCacheIntake: what each load record of the shape constructor's inputs 0 to 6 does to its
// spatial cache.
//
// One `apply` per record type; each changes only `cache` (and, for a stop-link row, `stopLinkKey`),
// inserting or overwriting, never removing. Nothing is submitted. Records may arrive in any order
// (route links before their stop link, a second list for a pattern or shape replacing the first).
// A point or stop whose position is no WGS84 position in degrees (NaN, infinite, out of range) is
// refused: logged by its key (BQRZW0040E, BQRZW0038E) with the cause, and the cache keeps what it
// held, so a shape through it is left out naming it rather than drawn through a wrong place.
//
// Threads: the intake holds only its settings, so it may be shared; the caller (the shape
// constructor's tuple handler) holds its state mutex around each call, which makes a record appear
// whole or not at all to a journey handled on another thread.
#pragma once

#include <utility>

#include "platform/runtime/List.h"
#include "platform/runtime/Types.h"
#include "records/SpatialCache.h"
#include "records/SpatialRecords.h"

namespace com::orvik::qrl::pendar::lumo::main {

// The five settings that govern the default stop link of a stop pair.
struct StopLinkDefaultSettings {
  FLQ::int32 initialDefaultIndex = 0;         // dft of a pair seen for the first time
  FLQ::list<FLQ::int64> initialStopLinkList;  // all of such a pair before its first link
  FLQ::ustring defaultFlagValue1;             // isDefault texts marking the pair's default
  FLQ::ustring defaultFlagValue2;
  FLQ::int32 defaultIndexOffset = 1;  // new dft = size of all - this, after the append
};

class SpatialCacheIntake {
 public:
  explicit SpatialCacheIntake(StopLinkDefaultSettings settings) : settings_(std::move(settings)) {}

  // Input 0: the row's stops, flag and offsets overwrite its stopLinkMap entry (route links kept);
  // its id is appended to its pair's `all`; a row whose isDefault equals either flag value exactly
  // makes `dft` = size of all - defaultIndexOffset. `stopLinkKey` becomes the row's pair.
  void apply(const StopLinkRow& row, SpatialCache& cache, StopPair& stopLinkKey) const;
  // Input 1: replaces the stop link's route links, creating its entry (with its id) when absent.
  void apply(const StopLinkRouteLinkList& record, SpatialCache& cache) const;
  // Input 2: the pattern's assignment map becomes a copy of the record's, replaced whole.
  void apply(const JourneyPatternAssignedStopLinks& record, SpatialCache& cache) const;
  // Input 3: the point's position, inserted or overwritten; refused when no position (above).
  void apply(const PointPositionRow& row, SpatialCache& cache) const;
  // Input 4: the stop's position, inserted or overwritten; refused when no position (above).
  void apply(const BusStopPositionRow& row, SpatialCache& cache) const;
  // Input 5: the pattern's shape list becomes the record's, in its order (current shape first).
  void apply(const JourneyPatternShapeList& record, SpatialCache& cache) const;
  // Input 6: the journey shape's stop links become the record's, in order.
  void apply(const JourneyShapeStopLinkList& record, SpatialCache& cache) const;

  const StopLinkDefaultSettings& settings() const { return settings_; }

 private:
  StopLinkDefaultSettings settings_;
};

}  // namespace com::orvik::qrl::pendar::lumo::main
