// siriHandler::SiriFlq: converts each RawVehicleActivity into a typed VehicleActivity, or drops it.
//
// A record passes when its position lies in the city rectangle (bounds included), its recorded and
// valid-until times read (getTS), its recorded time lies at most `maxRecordLeadSeconds` ahead of
// the runtime clock, it is no repeat of its vehicle's last accepted record, and its recorded time
// lags the newest one seen over all vehicles by at most `maxRecordLagSeconds` (-1: no freshness
// test). It takes one data-frame reference and one delay out of the raw lists, converts the delay
// from xs:duration to microseconds / `delayDivisor`, and the at-stop text to a boolean.
//
// Bad input, each dropped with one message: a position outside the rectangle or NaN
// (`outOfCityMessageKey`, with longitude and latitude; also counted, below); a time that does not
// read (BQRZW0007E); a delay that is no xs:duration or overflows (BQRZW0007E with the field
// "Delay"; the record then leaves the freshness state alone). A stale record is dropped silently.
//
// A wrong rectangle drops every report of the feed, so positions outside it also count in the
// metric nOutOfCityRecords and in a summary line under `outOfCityLogSource`: the first drop not
// yet summarised opens a minute of the runtime's monotonic clock (the simulated one under a clock
// file), and the first drop a minute or more after it logs the count of drops since it, the
// seconds, the rectangle and the last coordinates. Drops after the last summary show only in the
// metric.
//
// Records dropped for their recorded time, so that no later stage sees them:
// - ahead: more than `maxRecordLeadSeconds` (optional, default 300; -1: no guard) ahead of the
//   runtime clock (the simulated one under a clock file). One such report taken as a bus's newest
//   would put every later report of that bus, and the idle sweeps of the later stages, out of
//   their windows for as long as the lie leads. Counted in nFutureRecords; said as
//   FLQ::PacedNotice paces it (at once, then at most once a minute): BQRZW0107E for one (the
//   recorded time and the clock in UTC, the lead in seconds and the name maxRecordLeadSeconds, so
//   that a feed whose clock runs fast is told by its first line), BQRZW0009E for a count.
// - repeat: of a vehicle (a non-empty VehicleRef) on one journey (its DatedVehicleJourneyRef and
//   the data frame taken for the record) with the recorded time, to the nanosecond, of the last
//   record accepted for that vehicle on that journey: a producer's retry or a copied report.
//   Stored and published once. A vehicle reported on two journeys at once (the one it finishes
//   and the one it starts, or two operators numbering their buses alike) makes two reports, not
//   repeats. Counted in nRepeatedRecords; said as FLQ::PacedNotice paces it: BQRZW0010E for one,
//   BQRZW0011E for a count that names the vehicles most repeated since the last line. The last
//   accepted times (one per vehicle and journey) are not state: a restart forgets them. With the
//   database's settings given (the database operators' dbHost, dbPort, dbName, dbSchema, dbUser,
//   dbPassword and shared settings), a report whose recorded time is the newest vehicle_activity
//   stored for its vehicle and dated vehicle journey before the start is a repeat too
//   (StoredReports.h: read at construction, so before any report; their number in the metric
//   nStoredReportsAtStart), so that a producer resending its last delivery after lumo's restart
//   stores nothing twice. Those are forgotten as the last accepted times are.
// A stale record is counted in nStaleRecords and dropped silently. A record dropped for any reason
// leaves the freshness state and the last accepted times alone.
//
// Runtime constants, all read and checked at construction (a value of the wrong form or out of
// its range is refused through OperatorContext::refuseRTC): dataFrameRefCount (0 or more),
// dataFrameRefIndex, defaultDataFrameRef, delayCount (0 or more), noDelayText, delayCompareIndex,
// delayTrimChars, delayDivisor (not 0), delayIndex, noDelayValue and missingDelayValue (whole
// seconds, -86400 to 86400), cityNorth/citySouth (float64 texts, -90 to 90, south <= north),
// cityEast/cityWest (-180 to 180, west <= east), recordTimeFieldName, validTimeFieldName,
// maxRecordLagSeconds and the optional maxRecordLeadSeconds (int64 texts, -1 to 86400),
// outOfCityLogSource, outOfCityMessageKey,
// initialIsInCity, initialIsValidTimeString, initialIsGood, initialMostRecentTs. The indices must
// lie in 0..their count, so the element read always exists.
//
// State variables, in checkpoint order: isInCity, isValidTimeString, thisRecordTs, thisValidTs,
// mostRecentTs, isGood, thisDataFrameRef, thisDelay, offset. With inputs served on several threads
// a record's whole handling runs under the operator mutex.
#pragma once

#include <unordered_map>

#include "operators/vehicle/records/RawVehicleActivity.h"
#include "operators/vehicle/records/VehicleActivity.h"
#include "operators/vehicle/siri-convert/StoredReports.h"
#include "platform/runtime/Functor.h"
#include "platform/runtime/PacedNotice.h"

namespace siriHandler {

class SiriFlq : public FLQ::Functor<RawVehicleActivity, VehicleActivity> {
 public:
  explicit SiriFlq(FLQ::OperatorContext& context);

 protected:
  void update(const RawVehicleActivity& in) override;
  bool filter(const RawVehicleActivity& in) override;
  bool assign(const RawVehicleActivity& in, VehicleActivity& out) override;

 private:
  bool convertDelay(const RawVehicleActivity& in);
  void countOutOfCity(const RawVehicleActivity& in);
  // True when the record's time is good: not ahead, no repeat, fresh; counts and says the others.
  bool timeIsGood(const RawVehicleActivity& in);
  void dropAhead(const RawVehicleActivity& in, FLQ::int64 now_s);
  void dropRepeat(const RawVehicleActivity& in);

  // Settings.
  FLQ::int32 dataFrameRefCount_ = 0;
  FLQ::int32 dataFrameRefIndex_ = 0;
  FLQ::ustring defaultDataFrameRef_;
  FLQ::int32 delayCount_ = 0;
  FLQ::rstring noDelayText_;
  FLQ::int32 delayCompareIndex_ = 0;
  FLQ::rstring delayTrimChars_;
  FLQ::int64 delayDivisor_ = 1;
  FLQ::int32 delayIndex_ = 0;
  FLQ::rstring noDelayValue_;
  FLQ::rstring missingDelayValue_;
  FLQ::blist<FLQ::float64, 4> cityRect_;  // north, south, east, west
  FLQ::rstring recordTimeFieldName_;
  FLQ::rstring validTimeFieldName_;
  FLQ::int64 maxRecordLagSeconds_ = -1;
  FLQ::int64 maxRecordLeadSeconds_ = 300;
  FLQ::rstring outOfCityLogSource_;
  FLQ::rstring outOfCityMessageKey_;

  // State variables.
  FLQ::boolean isInCity_ = false;
  FLQ::boolean isValidTimeString_ = false;
  FLQ::timestamp thisRecordTs_;
  FLQ::timestamp thisValidTs_;
  FLQ::int64 mostRecentTs_ = 0;
  FLQ::boolean isGood_ = false;
  FLQ::ustring thisDataFrameRef_;
  FLQ::rstring thisDelay_;
  FLQ::rstring offset_;

  // Whether the current record's delay converted; not state, it lives for one record.
  bool delayRead_ = true;
  // Stale records are dropped without a log line each; the count accounts for them at shutdown.
  FLQ::Metric& stale_ = getCustomMetric("nStaleRecords");
  FLQ::Metric& outOfCity_ = getCustomMetric("nOutOfCityRecords");
  // The summary of positions outside the rectangle: not state, a restart starts a new minute.
  FLQ::int64 outOfCitySince_ns_ = 0;    // monotonic time of the first drop not summarised
  FLQ::int64 outOfCityUnreported_ = 0;  // drops since then, that one included
  FLQ::Metric& ahead_ = getCustomMetric("nFutureRecords");
  FLQ::PacedNotice aheadReport_;
  FLQ::Metric& repeated_ = getCustomMetric("nRepeatedRecords");
  FLQ::PacedNotice repeatReport_;
  // Repeats per vehicle since the last repeat line, for the count line's most repeated.
  std::unordered_map<FLQ::ustring, FLQ::int64> repeatsByVehicle_;
  // A vehicle on one journey: the key of the repeat check.
  struct VehicleJourney {
    FLQ::ustring vehicle;
    FLQ::ustring dataFrameRef;
    FLQ::ustring datedVehicleJourneyRef;
    bool operator==(const VehicleJourney&) const = default;
  };
  struct VehicleJourneyHash {
    std::size_t operator()(const VehicleJourney& k) const;
  };
  // The last accepted recorded time of each vehicle on each journey. One whose last accepted
  // report lies more than kForgetAfterSeconds behind the newest is forgotten at the next sweep
  // (one per kForgetAfterSeconds of feed time), so that the map follows the live fleet, not every
  // VehicleRef a feed ever named.
  static constexpr FLQ::int64 kForgetAfterSeconds = 3600;
  void forgetIdleVehicles();
  std::unordered_map<VehicleJourney, FLQ::timestamp, VehicleJourneyHash> lastAccepted_;
  // The newest reports stored before the start, when the database is given.
  StoredReports stored_;
  FLQ::Metric& storedAtStart_ = getCustomMetric("nStoredReportsAtStart");
  FLQ::int64 newestAccepted_s_ = 0;
  FLQ::int64 lastSweep_s_ = 0;
};

}  // namespace siriHandler
