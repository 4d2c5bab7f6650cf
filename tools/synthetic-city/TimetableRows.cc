// Rows written: dated_call (datedvehiclejourneyref, date, journeypatternref, stopseq, stopref,
// aimedarrivaltime, aimeddeparturetime), from PTTCallRow records (stopCount is the query's).
#include "tools/synthetic-city/TimetableRows.h"

#include <soci/soci.h>

#include <cmath>

#include "platform/database/InsertMethod.h"

namespace lumo::tools {
namespace {

namespace rec = com::orvik::qrl::pendar::lumo::main;

// This is the number of rows passed to one InsertMethod write.
constexpr std::size_t kBatchRows = 5000;

// Splits seconds into whole seconds and nanoseconds, rounded to microseconds. For example,
// 100.2500004 gives (100, 250000000), and -0.5 floors to (-1, 500000000).
FLQ::timestamp at(double unix_s) {
  const double whole = std::floor(unix_s);
  return FLQ::timestamp(static_cast<FLQ::int64>(whole),
                        static_cast<FLQ::uint32>(std::llround((unix_s - whole) * 1e6)) * 1000u);
}

// Appends one call per time, with its stop taken from stop_refs by the same index, and counts one
// journey. stop_refs must be at least as long as times.
void addJourney(Timetable& t, const std::string& ref, const std::string& date,
                const std::string& journey_pattern_ref, const std::vector<std::string>& stop_refs,
                const std::vector<double>& times) {
  for (std::size_t k = 0; k < times.size(); ++k) {
    rec::PTTCallRow& row = t.calls.emplace_back();
    row.datedVehicleJourneyRef = ref;
    row.date = date;
    row.journeyPatternRef = journey_pattern_ref;
    row.stopSeq = static_cast<FLQ::int32>(k + 1);
    row.stopRef = stop_refs[k];
    row.aimedArrivalTime = at(times[k]);
    row.aimedDepartureTime = at(times[k]);
  }
  ++t.journeys;
}

}  // namespace

Timetable makeTimetable(const SyntheticFleet& fleet, const FleetOptions& fleet_options,
                        const rec::testing::SyntheticNetwork& network,
                        const TimetableOptions& options) {
  Timetable t;
  const double length = fleet_options.line_length_m;
  for (const SyntheticFleet::Vehicle& v : fleet.vehicles()) {
    const auto& pattern = network.patterns().at(static_cast<std::size_t>(v.line));
    const double vertices = static_cast<double>(pattern.pointRefs.size() - 1);
    for (int j = 1; j <= options.journeys_per_vehicle; ++j) {
      std::vector<double> times;
      for (std::size_t vertex : pattern.stopVertex) {
        const double offset = length * static_cast<double>(vertex) / vertices;
        times.push_back(static_cast<double>(options.start_unix_s) +
                        ((j - 1) * length + offset - v.offset_m) / fleet_options.speed_mps);
      }
      addJourney(
          t, std::to_string(10 + v.line) + "-" + std::to_string(v.number) + "-" + std::to_string(j),
          options.date, pattern.journeyPatternRef, pattern.stopRefs, times);
    }
  }
  // Rejected journeys go after all valid ones and use the first pattern.
  if (options.with_rejections) {
    const auto& pattern = network.patterns().front();
    Timetable rejected = rejectedJourneys(options.date, options.start_unix_s,
                                          pattern.journeyPatternRef, pattern.stopRefs);
    t.calls.insert(t.calls.end(), rejected.calls.begin(), rejected.calls.end());
    t.journeys += rejected.journeys;
    t.rejected = rejected.rejected;
  }
  return t;
}

Timetable rejectedJourneys(const std::string& date, std::int64_t start_unix_s,
                           const std::string& journey_pattern_ref,
                           const std::vector<std::string>& stop_refs) {
  Timetable t;
  std::vector<double> times;
  for (std::size_t k = 0; k < stop_refs.size(); ++k) {
    // These times are start + 3600, 3720, 3840, …, 120 s per stop.
    times.push_back(static_cast<double>(start_unix_s) + 3600.0 + 120.0 * k);
  }
  // This journey gets only its first time, so it has a single call.
  addJourney(t, "90-56-1", date, journey_pattern_ref, stop_refs, {times.front()});
  addJourney(t, "90-35-1", date, journey_pattern_ref, stop_refs, times);
  // size − n + 1 is the second call of the journey just added; its aimed arrival is cleared.
  t.calls[t.calls.size() - times.size() + 1].aimedArrivalTime = FLQ::timestamp();
  addJourney(t, "90-36-1", date, journey_pattern_ref, stop_refs, times);
  // size − n is the first call of the journey just added; its aimed departure is cleared.
  t.calls[t.calls.size() - times.size()].aimedDepartureTime = FLQ::timestamp();
  addJourney(t, "90-34-1", date, journey_pattern_ref, stop_refs, times);
  // Short of its second stop: the later stops move up one call, the last call goes.
  for (std::size_t i = t.calls.size() - times.size() + 1; i + 1 < t.calls.size(); ++i) {
    t.calls[i].stopRef = t.calls[i + 1].stopRef;
  }
  t.calls.pop_back();
  t.rejected = 4;
  return t;
}

std::size_t writeTimetable(database::Connection& connection, const std::string& date,
                           const Timetable& timetable) {
  const database::InsertMethod insert(
      "dated_call", {"datedVehicleJourneyRef", "date", "journeyPatternRef", "stopSeq", "stopRef",
                     "aimedArrivalTime", "aimedDepartureTime"});
  soci::session& session = connection.session();
  soci::transaction tx(session);
  // Only rows of the date passed in are deleted. Calls carrying another date are inserted without
  // removing that date's old rows.
  session << "DELETE FROM dated_call WHERE date = :d", soci::use(date);
  std::vector<const FLQ::Tuple*> view;
  // Example: 12000 calls are written as 5000, 5000 and 2000.
  for (std::size_t at = 0; at < timetable.calls.size(); at += kBatchRows) {
    view.clear();
    for (std::size_t i = at; i < timetable.calls.size() && i < at + kBatchRows; ++i) {
      view.push_back(&timetable.calls[i]);
    }
    insert.write(connection, view);
  }
  // If anything throws before the commit, the transaction is rolled back when it is destroyed.
  tx.commit();
  return timetable.calls.size();
}

}  // namespace lumo::tools
