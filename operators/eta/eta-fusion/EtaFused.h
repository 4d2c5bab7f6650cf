// etaFused::EtaFused: fuses the link travel records of the measured, predicted and timetable
// producers into one forecast of the stops ahead per vehicle.
//
// Ports: input 0 JourneyStopShape (stops of a journey pattern's shape), input 1 EtaRecord (one
// link travel record), input 2 BusPositionRecord (one vehicle position), input 3 any record (a
// trigger: recompute every vehicle not at rest, see updateAllETA); output 0 EtaForecast. Window
// markers are ignored. The final marker rule and the runtime constants are the base's
// (EtaFused_Base.h).
//
// A position dated more than maxPositionLeadSeconds ahead of the wall clock is dropped before it
// touches any state, counted in the metric nFuturePositions and logged at most once a minute per
// vehicle (FuturePositionGuard.h), so that one bad clock cannot expire every record and freeze
// every vehicle.
//
// Clocks: record expiry and vehicle ages run on mostRecentRecordTime, the newest position time
// received. The computation interval and the garbage collection (every 600 s) run on the runtime's
// monotonic counter, so a wall clock stepping back stops neither. forecastTime is the wall clock.
//
// Threads: with inputs on several threads every record of inputs 0 to 2 is handled under
// autoPortMutex, its computations and submissions included, and a trigger takes it for one
// vehicle's computation at a time, letting the waiting records in between; otherwise nothing is
// locked. Nothing is checkpointed.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <vector>

#include "operators/eta/common/FuturePositionGuard.h"
#include "operators/eta/eta-fusion/EtaFused_Base.h"
#include "operators/eta/eta-fusion/EtaFusionState.h"
#include "operators/eta/records/EtaRecords.h"
#include "operators/vehicle/projection-records/BusPositionRecord.h"
#include "records/JourneyShapeRecords.h"

namespace etaFused {

class EtaFused : public EtaFused_Base {
 public:
  // Throws what EtaFused_Base throws.
  explicit EtaFused(FLQ::OperatorContext& context);

  void process(const FLQ::Tuple& tuple, FLQ::uint32 port) override;
  void process(const FLQ::Punctuation& punct, FLQ::uint32 port) override;
  using Operator::process;

  // Read-only views of the state, for diagnostics and tests; not to be called while records are
  // being handled on another thread.
  const JourneyPatternValue* journeyPattern(const FLQ::ustring& journeyPatternRef) const;
  // The records of link (begin, end), or nullptr when the link has no map.
  const EtaRecordMap* linkRecords(const FLQ::ustring& begin, const FLQ::ustring& end) const;
  const EtaRecordMap* stopRecords(const FLQ::ustring& stopRef) const;
  const VehicleRecordValue* vehicle(const FLQ::ustring& id) const;
  // The number of dated journey `ref` in the records' keys, or none when it has none.
  std::optional<JourneyKey> journeyKey(const FLQ::ustring& ref) const {
    return journeyKeys_.find(ref);
  }
  // The journey and journey pattern references that hold a number: those of the records and
  // vehicles kept, and those met since the last garbage collection.
  std::size_t keysHeld() const { return journeyKeys_.size() + patternKeys_.size(); }
  FLQ::timestamp getMostRecentRecordTime() const { return mostRecentRecordTime; }
  // The handlers of inputs 0 to 2 waiting for the lock (inputs on several threads only), for a
  // test that orders a record against a trigger's turns. Any thread may call it.
  int inputsWaiting() const { return waitingInputs_.load(std::memory_order_relaxed); }

  // The weight of record (k, e) for vehicle v: e.confidence times the vehicle's on-route share and
  // the mismatch penalties, damped by the ages of e.eTime and v.recordTime against
  // mostRecentRecordTime. 0 when v has no positions or e.confidence is not positive.
  FLQ::float64 confidenceLevel(const EtaRecordKey& k, const EtaRecordValue& e,
                               const VehicleRecordValue& v) const;

 private:
  using StopShape = com::orvik::qrl::pendar::lumo::main::JourneyStopShape;
  using EtaRecord = com::orvik::qrl::pendar::lumo::main::EtaRecord;
  using EtaForecast = com::orvik::qrl::pendar::lumo::main::EtaForecast;
  using Position = siriHandler::BusPositionRecord;

  // The factors of a weight that depend on the vehicle only, computed once per computation.
  struct VehicleWeights {
    bool positions = false;         // n > 0
    FLQ::float64 onRouteShare = 0;  // sqrt(onRoute / n)
    FLQ::float64 avlFactor = 0;     // 1 / sqrt(|ageAvl| / avlDecay + 1)
  };
  VehicleWeights vehicleWeights(const VehicleRecordValue& v) const;
  FLQ::float64 weigh(const EtaRecordKey& k, const EtaRecordValue& e, const VehicleRecordValue& v,
                     const VehicleWeights& vw) const;

  enum class Adoption { kCurrent, kStale };
  Adoption adoptShape(const FLQ::ustring& jp, FLQ::int64 id, FLQ::uint64 version,
                      const StopShape* stops);

  void processStopOffset(const StopShape& s);
  void processEtaRecord(const EtaRecord& r);
  void processVehicleOffset(const Position& p);
  void checkGarbageCollection();
  // Frees the journey and pattern numbers that no record or vehicle holds any more.
  void sweepKeys();

  // Computes and submits the forecast of the vehicle at `entry`. Returns false when the vehicle was
  // too old and has been erased; `entry` then points at the next vehicle. With `unlessAtRest`, a
  // vehicle at rest (restsOnSubmitted) is left as it is. No forecast for a vehicle at or before its
  // first stop, nor for one past its last: beyond the last stop's offset, or with its latest
  // position off route 20 m or less before it (a position beyond the end of a shape cut at the
  // last stop projects onto that end).
  bool updateVehicleETA(VehicleMap::iterator& entry, bool unlessAtRest = false);
  // Every vehicle but those at rest: a forecast again on the same position would change nothing
  // stored or sent (the filter drops a repeat of a position time, the denormaliser pairs none).
  // Takes autoPortMutex itself (it is recursive: the interval's call holds it already). With
  // `inTurns` (a trigger) and inputs on several threads, it takes the lock for one vehicle at a
  // time and lets the waiting handlers in between, so that a position waits for one vehicle's
  // computation rather than all of them.
  void updateAllETA(bool inTurns = false);
  void traceUpdateAll() const;
  // True when v's last submitted forecast rests on its current position and neither its pattern's
  // stops nor the records of a link or stop ahead of it have been taken in since.
  bool restsOnSubmitted(const VehicleRecordValue& v, const JourneyPatternValue& jp) const;
  // Weighs the records of one link into the sums of the walk, deleting the expired ones.
  struct LinkSums {
    FLQ::float64 W = 0, WT = 0, WT2 = 0;
    FLQ::int32 m = 0;
  };
  void weighLink(EtaRecordMap& records, const VjLinkKey& link, const VehicleRecordValue& v,
                 const VehicleWeights& vw, LinkSums& sums);
  FLQ::float64 dwellVariance(const FLQ::ustring& stop, const VehicleRecordValue& v,
                             const VehicleWeights& vw);
  // With every record counting (topNConfidence 0) the weights of a link's records differ between
  // vehicles only by factors of the vehicle, of its journey and of the record's (journey pattern,
  // shape) group: the walk sums a link's groups (ageLink, ageStop: once per mostRecentRecordTime
  // and change of the records) and corrects for the vehicle's own journey's records. ageLink
  // deletes the link's expired records; ageStop leaves expired entries in place.
  void ageLink(EtaRecordMap& records);
  void ageStop(EtaRecordMap& records);
  // Ages every record of `records` for which counts(value) holds, and forms the groups' sums.
  template <typename Counts>
  void ageRecords(EtaRecordMap& records, Counts counts);
  // The sums of the walk over the aged `records` for v: of the groups of v's journey pattern only
  // when `ownPattern`.
  LinkSums groupSums(const EtaRecordMap& records, const VehicleRecordValue& v,
                     const VehicleWeights& vw, bool ownPattern) const;

  JourneyPatternMap journeyPatterns;
  LinkRecordMap etaRecords;
  StopRecordMap dwellRecords;
  VehicleMap vehicleOffsets;
  FLQ::timestamp mostRecentRecordTime;
  // Counts the positions, records and stop lists taken in; their stamps in the state say what a
  // submitted forecast has seen.
  std::uint64_t inputSerial_ = 0;
  FLQ::int64 timeLastSubmit = 0;  // monotonic nanoseconds of the last full computation
  FLQ::int64 timeLastGc = 0;      // monotonic nanoseconds of the last garbage collection
  FLQ::Mutex autoPortMutex;
  // Handlers of inputs 0 to 2 waiting for autoPortMutex (inputs on several threads only).
  std::atomic<int> waitingInputs_{0};
  FuturePositionGuard futurePositions_;
  KeyTable journeyKeys_;
  KeyTable patternKeys_;

  // A vehicle whose latest position lies more than this behind mostRecentRecordTime is erased.
  static constexpr FLQ::int64 kMaxVehicleAgeSeconds = 3600;

  // Scratch of one computation, kept to reuse its storage.
  std::vector<TravelTimeInfo> ranked_;
  EtaForecast forecast_;
};

}  // namespace etaFused
