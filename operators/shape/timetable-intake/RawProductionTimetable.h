// pttAdapter::pttDBLoader::RawProductionTimetable: assembles the timetable query's call rows into
// one DatedVehicleJourney per (datedVehicleJourneyRef, date), on the counted grouper
// (operators/common/CountedGroups.h).
//
// Input 0: PTTCallRow records of one load, then a window marker. Output 0: DatedVehicleJourney
// records and the load's window marker.
// Runtime constants: initialCallList (list of DatedCall), journeyPort (uint32), resetTable and
// initialTable (map<DatedJourneyKey,PTTJourneyAccumulator>), windowPort (uint32).
// State, in checkpoint order: tableKey (the key of the row in hand), tableAttribute, table.
//
// A journey opens at its first row with that row's stopCount, takes every row's call in arrival
// order and is emitted, with the pattern of its last row, on the row that makes its call count
// equal stopCount. Every punctuation drops the journeys still open, each logged with its key and
// its expected and received calls and counted in the metric nDroppedGroups; a window marker is
// passed on unless the processing element is shutting down. Memory holds only open journeys.
#pragma once

#include "operators/common/CountedGroups.h"
#include "records/TimetableRecords.h"

namespace pttAdapter::pttDBLoader {

struct JourneyAssemblyTraits {
  using Row = com::orvik::qrl::pendar::lumo::main::PTTCallRow;
  using Key = com::orvik::qrl::pendar::lumo::main::DatedJourneyKey;
  using Collection = FLQ::list<com::orvik::qrl::pendar::lumo::main::DatedCall>;
  using Accumulator = com::orvik::qrl::pendar::lumo::main::PTTJourneyAccumulator;
  using Output = com::orvik::qrl::pendar::lumo::main::DatedVehicleJourney;
  static constexpr auto kCount = &Accumulator::stopCount;
  static constexpr auto kElements = &Accumulator::datedCall;
  static constexpr const char* kKeyVariable = "tableKey";
  static constexpr const char* kScratchVariable = "tableAttribute";
  static constexpr const char* kGroupsVariable = "table";
  static constexpr lumo::common::CountedGroupsSettings kSettings{
      "initialCallList", "journeyPort", "resetTable", "windowPort", "initialTable"};
  // The key of `row`, in a scratch record of the calling thread.
  static const Key& key(const Row& row);
  static FLQ::int32 count(const Row& row) { return row.stopCount; }
  static void add(Collection& calls, const Row& row);
  static void fill(Output& out, const Key& key, Collection&& calls, const Row& last);
};

class RawProductionTimetable : public lumo::common::CountedGroups<JourneyAssemblyTraits> {
 public:
  explicit RawProductionTimetable(FLQ::OperatorContext& context);

  // A window marker during shutdown ends the load like the stream's end: open journeys are
  // dropped and nothing is passed on, so no half-read day reaches the validation.
  void process(const FLQ::Punctuation& punct, FLQ::uint32 port) override;
  using CountedGroups::process;
};

}  // namespace pttAdapter::pttDBLoader
