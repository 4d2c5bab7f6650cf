// The timetable of a synthetic city's day: the dated calls of the siri-feed fleet's journeys on
// the generated network (one pattern per fleet line, stops on vertices), as dated_call rows.
//
// Journey j (from 1) of vehicle v on line l is "<10 + l>-<v>-<j>", the DatedVehicleJourneyRef the
// feed sends for it, of pattern "JP<l + 1>" and of `date` (the feed's DataFrameRef on that day).
// The vehicle passes offset o of journey j at start + ((j - 1) L + o - o_v) / speed, L the line's
// length and o_v the vehicle's offset at the start; a stop's offset is that of its vertex along the
// line; the aimed arrival and departure of a call are that instant (nanoseconds since the epoch).
// With `with_rejections`, four journeys of pattern JP1 that the validation rejects follow, one of
// each kind: a single call (BQRZW0056E), a middle call without aimed arrival (BQRZW0035E), a first
// call without aimed departure (BQRZW0036E), and a stop list short of one stop (BQRZW0034E; its
// reference sorts after the valid journeys, so a valid one fixes the pattern's stops first).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "operators/shape/shape-functions/testing/NetworkGenerator.h"
#include "platform/database/Connection.h"
#include "records/TimetableRecords.h"
#include "tools/siri-feed/SyntheticFleet.h"

namespace lumo::tools {

struct TimetableOptions {
  std::string date = "2026-12-14";
  std::int64_t start_unix_s = 1797206400;  // 2026-12-14T00:00:00Z
  int journeys_per_vehicle = 2;
  bool with_rejections = false;
};

struct Timetable {
  std::vector<com::orvik::qrl::pendar::lumo::main::PTTCallRow> calls;  // stopCount not set
  std::size_t journeys = 0;
  std::size_t rejected = 0;  // of `journeys`, the ones made to be rejected
};

Timetable makeTimetable(
    const SyntheticFleet& fleet, const FleetOptions& fleet_options,
    const com::orvik::qrl::pendar::lumo::main::testing::SyntheticNetwork& network,
    const TimetableOptions& options);

// Only the four rejected journeys of `with_rejections`, on the pattern `journey_pattern_ref`
// calling at `stop_refs` (at least three), from `start_unix_s` + 1 h, two minutes per stop.
Timetable rejectedJourneys(const std::string& date, std::int64_t start_unix_s,
                           const std::string& journey_pattern_ref,
                           const std::vector<std::string>& stop_refs);

// Replaces the dated_call rows of the timetable's date by its calls, in one transaction (batch
// inserts, values bound). Returns the number of rows written. Throws what the database throws;
// nothing is changed then.
std::size_t writeTimetable(database::Connection& connection, const std::string& date,
                           const Timetable& timetable);

}  // namespace lumo::tools
