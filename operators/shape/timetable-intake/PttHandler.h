// pttAdapter::handler: the validation of the daily timetable load and its load monitor.
//
// Input 0: the assembled DatedVehicleJourney records of one load, ended by a window marker.
// Input 1: the PTTLoadStatus of the load (date and success flag).
// Outputs (three): valid journeys (DatedVehicleJourney); rejection reports and the load report
// (PTTMonitorReport), on the ports the settings name.
//
// Runtime constants: validPort, stopListMismatchPort, callCheckFailPort (uint32); summaryLogSource,
// summaryMessageKey (BQRZW0053I); noDateText (ustring); noDataCount (uint64); noDataLogSource,
// noDataMessageKey (BQRZW0055E); reportPort, windowPort (uint32); initialJourneyPatternStopList
// (map<ustring,list<ustring>>), initialStopList (list<ustring>).
// State, in checkpoint order: journeyPatternStopList, stopList, monitor, thisStatus, heldJourneys,
// hasStatus.
//
// Per journey: counted, call check (PttChecks.h), stop-list check against its pattern's stop list
// of the load; a valid journey leaves unchanged, a rejected one leaves a copy of the monitor on its
// rejection port. A pattern's stop list is the first that two of its journeys passing the call
// check share: until then those journeys are held (heldJourneys) and then judged in their order;
// a pattern whose journeys never agree takes its first journey's stops when the load ends, before
// the summary. At a window marker (not while shutting down): the held journeys judged, the summary
// (BQRZW0053I), the no-data or failed-load message (BQRZW0055E with the load's date), the load
// report, the window marker. Every punctuation on input 0 then resets the monitor, the status, the
// patterns' stop lists and the held journeys (dropped unjudged at a final marker or shutdown).
//
// The load status counts only for the load of its date: a status whose date differs from the
// load's journeys is logged and ignored. A status whose flag is false makes the load report's
// responseStatus false and its responseCode kLoadFailedCode (so the refresh counter can tell a
// load that did not complete from one with rejections), and is logged as BQRZW0055E. An empty
// load reports the status's date.
// Handlers hold the state mutex (log calls and submissions included). Nothing throws on input.
#pragma once

#include "platform/runtime/Operator.h"
#include "records/TimetableRecords.h"

namespace pttAdapter {

class handler : public FLQ::Operator {
 public:
  explicit handler(FLQ::OperatorContext& context);

  void process(const FLQ::Tuple& tuple, FLQ::uint32 port) override;
  void process(const FLQ::Punctuation& punct, FLQ::uint32 port) override;
  using Operator::process;

 private:
  using PTTMonitorReport = com::orvik::qrl::pendar::lumo::main::PTTMonitorReport;
  using PTTLoadStatus = com::orvik::qrl::pendar::lumo::main::PTTLoadStatus;
  using DatedVehicleJourney = com::orvik::qrl::pendar::lumo::main::DatedVehicleJourney;

  void onJourney(const DatedVehicleJourney& ptt);
  void holdUntilAgreed(const DatedVehicleJourney& ptt);
  void judgeHeldJourneys();
  // Checks `ptt`, which passed the call check, against its pattern's stop list and submits it or
  // its rejection.
  void judge(const DatedVehicleJourney& ptt);
  static bool sameStops(const DatedVehicleJourney& ptt, const FLQ::list<FLQ::ustring>& stops);
  void onStatus(const PTTLoadStatus& status);
  void endOfLoad();
  // Whether thisStatus_ was received and belongs to the load in the monitor.
  bool statusOfThisLoad() const;
  void logIgnoredStatus(const PTTLoadStatus& status) const;

  FLQ::uint32 validPort_ = 0;
  FLQ::uint32 stopListMismatchPort_ = 0;
  FLQ::uint32 callCheckFailPort_ = 0;
  FLQ::rstring summaryLogSource_;
  FLQ::rstring summaryMessageKey_;
  FLQ::ustring noDateText_;
  FLQ::uint64 noDataCount_ = 0;
  FLQ::rstring noDataLogSource_;
  FLQ::rstring noDataMessageKey_;
  FLQ::uint32 reportPort_ = 0;
  FLQ::uint32 windowPort_ = 0;

  FLQ::Mutex mutex_;
  FLQ::map<FLQ::ustring, FLQ::list<FLQ::ustring>> journeyPatternStopList_;
  FLQ::list<FLQ::ustring> stopList_;
  PTTMonitorReport monitor_;
  PTTLoadStatus thisStatus_;
  bool hasStatus_ = false;  // thisStatus_ was received since the last punctuation on input 0
  // Per pattern without a stop list yet, its journeys that passed the call check, in order.
  FLQ::map<FLQ::ustring, FLQ::list<DatedVehicleJourney>> heldJourneys_;
};

}  // namespace pttAdapter
