// etaFused::EtaMeasuredRecord: the producer of measured link travel records. It follows each
// vehicle along the journey shape of its journey pattern and, whenever the vehicle has passed two
// consecutive stops, emits one EtaRecord for that stop-to-stop link with the two passing times,
// confidence 1.0, and its own methodId and expire.
//
// Ports: input 0 JourneyStopShape (stop lists), input 1 JourneyShape (packed shapes), input 2
// BusPositionRecord (vehicle positions); output 0 EtaRecord. Window markers are dropped; output 0
// gets its final marker once all three inputs are final.
//
// Runtime constants (parameter table in this order): methodId (uint32), expire (uint32, seconds
// counted from a record's endTime), maxPositionLeadSeconds (int64 s, optional, default 300): a
// position dated more than this ahead of the wall clock is dropped before it touches any state,
// counted in the metric nFuturePositions and logged at most once a minute per vehicle
// (FuturePositionGuard.h), so that one bad clock cannot date every track stale at the next sweep.
//
// Per journey pattern it keeps the last shape and stop list (JourneyPattern.h); per vehicle a track
// (MeasuredTypes.h); per shape segment a smoothed speed that only debug traces show. After a
// position, when more than 600 s of the monotonic clock have passed since the last sweep, tracks
// whose position time lies more than 1,800 s before the newest position time are dropped. Apart
// from positions from the future, bad or implausible positions are not errors: every case ends
// silently or with a debug trace (aspect "ZWLogger_DEBUG", written when the application trace
// level is above 3). A record of a type other than its port's stops the operator with its name.
//
// Threads: with inputs on several threads each record is handled under autoPortMutex, records
// submitted included; with one thread no lock is taken. Nothing is checkpointed.
#pragma once

#include "operators/eta/common/FuturePositionGuard.h"
#include "operators/eta/eta-measured/JourneyPattern.h"
#include "operators/eta/eta-measured/MeasuredTypes.h"
#include "operators/eta/records/EtaRecords.h"
#include "operators/vehicle/projection-records/BusPositionRecord.h"
#include "platform/runtime/Operator.h"
#include "records/JourneyShapeRecords.h"

namespace etaFused {

class EtaMeasuredRecord : public FLQ::Operator {
 public:
  // Distance tolerance (metres) around positions when stops are passed and moves judged.
  static constexpr unsigned distError = 20;

  explicit EtaMeasuredRecord(FLQ::OperatorContext& context);

  void process(const FLQ::Tuple& tuple, FLQ::uint32 port) override;
  using Operator::process;

  // The state, for traces, tests and benchmarks; read only while no record is being handled.
  const monitored_map_t& getMonitoredState() const { return monitoredState; }
  const cat_link_map_t& getLinkState() const { return linkState; }
  const jp_map_t& getJourneyPatterns() const { return journeyPattern; }

 private:
  using BusPositionRecord = siriHandler::BusPositionRecord;
  using JourneyShape = com::orvik::qrl::pendar::lumo::main::JourneyShape;
  using JourneyStopShape = com::orvik::qrl::pendar::lumo::main::JourneyStopShape;

  void processStopOffset(const JourneyStopShape& s);
  void processJourneyShape(JourneyShape& s);
  void processVehicleOffset(const BusPositionRecord& p);
  // Emits one EtaRecord of link (beginStop, endStop) with the journey, pattern and shape of the
  // position `tuple`.
  void submitTuple(const BusPositionRecord& tuple, FLQ::uint32 methodId,
                   const FLQ::ustring& beginStop, const FLQ::ustring& endStop,
                   const recordTime_t& beginTime, const recordTime_t& endTime, FLQ::uint32 expire,
                   FLQ::float32 confidence);
  void stateGarbageCollection();

  // A forward move of track t to position p: stops passed, link states, track update.
  void forwardMove(const BusPositionRecord& p, monitored_state_t& t, const journey_pattern_t& e,
                   FLQ::uint64 prevSeqnum, FLQ::uint64 thisSeqnum);
  void updateLinkStates(const BusPositionRecord& p, const monitored_state_t& t,
                        const geometry_t& geometry, FLQ::uint64 prevSeqnum, FLQ::uint64 thisSeqnum,
                        FLQ::float64 speed, FLQ::float64 weight);
  void backwardMove(const BusPositionRecord& p, monitored_state_t& t, const geometry_t& geometry,
                    FLQ::uint64 thisSeqnum);
  void newTrack(const BusPositionRecord& p, monitored_state_t& t, FLQ::uint64 thisSeqnum);

  FLQ::Mutex autoPortMutex;
  monitored_map_t monitoredState;
  cat_link_map_t linkState;
  jp_map_t journeyPattern;
  recordTime_t mostRecentRecordTime;
  FLQ::int64 timeLastGc = 0;

  FLQ::uint32 methodId_ = 0;
  FLQ::uint32 expire_ = 0;
  FLQ::int64 maxPositionLeadSeconds_;
  FuturePositionGuard futurePositions_;
  // Records taken from the ports (type-tested copies) and the record emitted; reused.
  JourneyStopShape stops_;
  JourneyShape shape_;
  BusPositionRecord position_;
  com::orvik::qrl::pendar::lumo::main::EtaRecord out_;
};

}  // namespace etaFused
