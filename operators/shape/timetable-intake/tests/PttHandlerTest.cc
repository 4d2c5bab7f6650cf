// The timetable validation: call checks, pattern stop lists, the load monitor and its report, the
// load status, shutdown and final markers.
#include <gtest/gtest.h>

#include "operators/shape/timetable-intake/PttHandler.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace pttAdapter {
namespace {

using namespace com::orvik::qrl::pendar::lumo::main;
using FLQ::Punctuation;
using FLQ::testing::OperatorHarness;

// Both rejection kinds share port 1 in validation(), so one list holds every rejection.
constexpr FLQ::uint32 kValid = 0, kRejected = 1, kReport = 2;

// Each call builds a fresh handler with empty state, two inputs and three outputs, so cases do not
// share patterns or counts.
std::unique_ptr<OperatorHarness> validation() {
  return OperatorHarness::of<handler>({.name = "pttAdapter::handler",
                                       .constants = {{"validPort", "0"},
                                                     {"stopListMismatchPort", "1"},
                                                     {"callCheckFailPort", "1"},
                                                     {"summaryLogSource", "pttAdapter"},
                                                     {"summaryMessageKey", "BQRZW0053I"},
                                                     {"noDateText", ""},
                                                     {"noDataCount", "0"},
                                                     {"noDataLogSource", "pttAdapter"},
                                                     {"noDataMessageKey", "BQRZW0055E"},
                                                     {"reportPort", "2"},
                                                     {"windowPort", "0"},
                                                     {"initialJourneyPatternStopList", "{}"},
                                                     {"initialStopList", "[]"}},
                                       .inputs = 2,
                                       .outputs = 3});
}

// 1797206400 is 20801 times 86400, a UTC midnight; the call times below are offsets from it.
constexpr FLQ::int64 kMidnight = 1797206400;  // 2026-12-14T00:00Z, the journeys' date
constexpr FLQ::int64 kDay = 86400;

// A call at stop `stop` with aimed arrival and departure in seconds from kMidnight (0 = missing).
DatedCall call(const char* stop, FLQ::int64 arrival_s, FLQ::int64 departure_s,
               FLQ::uint32 nanos = 0) {
  DatedCall c;
  c.stopRef = stop;
  // 0 means absent rather than midnight, and the nanos are added even then: call("B", 0, 210, 500)
  // gives an arrival of timestamp(0, 500) and a departure of kMidnight + 210 with 500 ns.
  c.aimedArrivalTime = FLQ::timestamp(arrival_s == 0 ? 0 : kMidnight + arrival_s, nanos);
  c.aimedDepartureTime = FLQ::timestamp(departure_s == 0 ? 0 : kMidnight + departure_s, nanos);
  return c;
}

DatedVehicleJourney journey(const char* ref, const char* pattern, std::vector<DatedCall> calls,
                            const char* date = "2026-12-14") {
  DatedVehicleJourney j;
  j.datedVehicleJourneyRef = ref;
  j.date = date;
  j.journeyPatternRef = pattern;
  for (auto& c : calls) j.datedCall.push_back(c);
  return j;
}

// Stops A, B, C ... with both times present.
DatedVehicleJourney fullJourney(const char* ref, const char* pattern,
                                std::vector<const char*> stops, const char* date = "2026-12-14") {
  std::vector<DatedCall> calls;
  // Times start 1000 s past midnight and step 100 s per stop, with the departure 30 s after the
  // arrival: A at 1000/1030, B at 1100/1130.
  FLQ::int64 t = 1000;
  for (const char* s : stops) calls.push_back(call(s, t, t + 30)), t += 100;
  return journey(ref, pattern, calls, date);
}

PTTLoadStatus status(const char* date, bool ok) {
  PTTLoadStatus s;
  s.date = date;
  s.status = ok;
  return s;
}

TEST(PttHandler, CallChecks) {
  struct Case {
    const char* name;
    std::vector<DatedCall> calls;
    const char* rejection;  // nullptr: valid
    bool outside = false;   // a time given that is no time of the service day
  };
  // The cases bound the accepted times: a departure 86400 s before midnight and an arrival 172800
  // s after it pass, while one second further either way, or a departure 259200 s after, is
  // rejected and logged as outside the day. The INT64_MAX case gives 9223372036 - kMidnight
  // seconds, so the arrival sums to 9223372036 s and 854775807 ns, the largest int64 nanosecond
  // count.
  const std::vector<Case> cases = {
      {"no call", {}, "BQRZW0056E"},
      {"one call", {call("A", 100, 110)}, "BQRZW0056E"},
      {"first arrival and last departure not needed",
       {call("A", 0, 110), call("B", 200, 210), call("C", 300, 0)},
       nullptr},
      {"middle arrival at second 0, 500 ns",
       {call("A", 0, 110), call("B", 0, 210, 500), call("C", 300, 0)},
       "BQRZW0035E"},
      {"a call lacking both times: arrival first",
       {call("A", 0, 110), call("B", 0, 0), call("C", 300, 0)},
       "BQRZW0035E"},
      {"first call without departure", {call("A", 0, 0), call("B", 200, 0)}, "BQRZW0036E"},
      {"times from a day before to two days after the date",
       {call("A", 0, -kDay), call("B", 2 * kDay, 0)},
       nullptr},
      {"arrival at INT64_MAX nanoseconds",
       {call("A", 0, 110), call("B", 9223372036 - kMidnight, 210, 854775807), call("C", 300, 0)},
       "BQRZW0035E",
       true},
      {"departure before the day",
       {call("A", 0, -kDay - 1), call("B", 200, 0)},
       "BQRZW0036E",
       true},
      {"first call's arrival given, beyond the day",
       {call("A", 2 * kDay + 1, 110), call("B", 200, 0)},
       "BQRZW0035E",
       true},
      {"last call's departure given, beyond the day",
       {call("A", 0, 110), call("B", 200, 3 * kDay)},
       "BQRZW0036E",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = validation();
    // J1 is the only journey of pattern P1 in each case, so a valid J1 is held while a rejected
    // one leaves at once.
    h->push(journey("J1", "P1", c.calls), 0);
    if (c.rejection == nullptr) {
      h->push(Punctuation::WindowMarker, 0);  // a pattern's only journey is judged at the end
      EXPECT_EQ(h->tuples<DatedVehicleJourney>(kValid).size(), 1u);
      EXPECT_TRUE(h->tuples<PTTMonitorReport>(kRejected).empty());
      continue;
    }
    EXPECT_TRUE(h->tuples<DatedVehicleJourney>(kValid).empty());
    auto rejected = h->tuples<PTTMonitorReport>(kRejected);
    ASSERT_EQ(rejected.size(), 1u);
    EXPECT_EQ(rejected[0].responseError, c.rejection);
    EXPECT_EQ(rejected[0].badCount, 1u);
    EXPECT_EQ(rejected[0].vjCount, 1u);
    EXPECT_FALSE(rejected[0].responseStatus);
    // -1 is the response code a rejection sets; kLoadFailedCode is kept for a load that did not
    // complete.
    EXPECT_EQ(rejected[0].responseCode, -1);
    EXPECT_TRUE(h->logged(c.rejection));
    EXPECT_EQ(h->logged("is no time of its service day 2026-12-14"), c.outside);
    // A journey rejected by the call check records no stop list for its pattern.
    h->push(fullJourney("J2", "P1", {"X", "Y"}), 0);
    h->push(Punctuation::WindowMarker, 0);
    // J2, alone in P1, is judged against its own stops and passes, showing that J1 set nothing for
    // the pattern.
    EXPECT_EQ(h->tuples<DatedVehicleJourney>(kValid).size(), 1u);
  }
}

std::vector<std::string> refs(const std::vector<DatedVehicleJourney>& journeys) {
  std::vector<std::string> out;
  for (const auto& j : journeys) out.push_back(j.datedVehicleJourneyRef.toUTF8());
  return out;
}

TEST(PttHandler, FirstStopListTwoJourneysShareFixesThePatternsStopsForTheLoad) {
  auto h = validation();
  // J1 to J3 each pass the call check, but no two share a stop list, so all three are held.
  h->push(fullJourney("J1", "P1", {"A", "B", "C"}), 0);
  h->push(fullJourney("J2", "P1", {"A", "C", "B"}), 0);
  h->push(fullJourney("J3", "P1", {"A", "B", "C", "D"}), 0);
  EXPECT_TRUE(h->tuples<DatedVehicleJourney>(kValid).empty());  // no two agree yet
  h->push(fullJourney("J4", "P1", {"A", "B", "C"}), 0);
  // J4 matches J1 and fixes A, B, C. The held journeys are judged in arrival order (J1 valid, J2
  // and J3 rejected), then J4 itself passes.
  EXPECT_EQ(refs(h->tuples<DatedVehicleJourney>(kValid)), (std::vector<std::string>{"J1", "J4"}));
  h->push(fullJourney("J5", "P1", {"A", "C", "B"}), 0);  // judged at once
  h->push(fullJourney("J6", "P2", {"A", "C"}), 0);
  h->push(Punctuation::WindowMarker, 0);
  h->push(fullJourney("J7", "P1", {"A", "B"}), 0);  // a new load records anew
  h->push(Punctuation::WindowMarker, 0);
  EXPECT_EQ(refs(h->tuples<DatedVehicleJourney>(kValid)),
            (std::vector<std::string>{"J1", "J4", "J6", "J7"}));
  auto rejected = h->tuples<PTTMonitorReport>(kRejected);
  ASSERT_EQ(rejected.size(), 3u);
  EXPECT_EQ(rejected[0].responseError, "BQRZW0034E");
  // J2 is judged only after J4 arrived, so its copy already counts four journeys though it is the
  // first bad one; J5's copy counts five with three bad.
  EXPECT_EQ(rejected[0].vjCount, 4u);
  EXPECT_EQ(rejected[1].badCount, 2u);
  EXPECT_EQ(rejected[2].vjCount, 5u);
  EXPECT_EQ(rejected[2].badCount, 3u);
  for (const char* ref : {"J2 has", "J3 has", "J5 has"}) EXPECT_TRUE(h->logged(ref)) << ref;
  auto reports = h->tuples<PTTMonitorReport>(kReport);
  ASSERT_EQ(reports.size(), 2u);
  // The first load's report counts six journeys, three of them bad; J6 took its own stops at the
  // window marker.
  EXPECT_EQ(reports[0].vjCount, 6u);
  EXPECT_EQ(reports[0].badCount, 3u);
}

// A journey short of a stop, or calling twice at one, passes the call check; when it comes first
// it must not make its pattern's good journeys the rejected ones.
TEST(PttHandler, BadFirstJourneyDoesNotFixItsPatternsStops) {
  struct Case {
    const char* name;
    std::vector<const char*> first_stops;
  };
  const std::vector<Case> cases = {
      {"short of a stop", {"A", "C", "D"}},
      {"a call given twice", {"A", "B", "B", "C", "D"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = validation();
    // J1 is held, J2 disagrees with it and is held too, and J3 agrees with J2, so A, B, C, D
    // becomes the list and J1 alone is rejected.
    h->push(fullJourney("J1", "P1", c.first_stops), 0);
    for (const char* ref : {"J2", "J3", "J4"}) {
      h->push(fullJourney(ref, "P1", {"A", "B", "C", "D"}), 0);
    }
    h->push(Punctuation::WindowMarker, 0);
    // J4 is judged on arrival once the list is fixed, after the held J1 and J2 and the
    // just-arrived J3.
    EXPECT_EQ(refs(h->tuples<DatedVehicleJourney>(kValid)),
              (std::vector<std::string>{"J2", "J3", "J4"}));
    auto rejected = h->tuples<PTTMonitorReport>(kRejected);
    ASSERT_EQ(rejected.size(), 1u);
    EXPECT_EQ(rejected[0].responseError, "BQRZW0034E");
    EXPECT_TRUE(h->logged("J1 has a different stop list"));
    EXPECT_FALSE(h->logged("J2 has a different stop list"));
    auto reports = h->tuples<PTTMonitorReport>(kReport);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].vjCount, 4u);
    EXPECT_EQ(reports[0].badCount, 1u);
  }
}

TEST(PttHandler, LoadReportAndSummary) {
  auto h = validation();
  // One call is too few for the call check, so J1 is rejected at once with BQRZW0056E while J2
  // waits for the window marker.
  h->push(fullJourney("J1", "P1", {"A"}), 0);
  h->push(fullJourney("J2", "P1", {"A", "B"}), 0);
  h->push(status("2026-12-14", true), 1);
  h->push(Punctuation::WindowMarker, 0);
  auto reports = h->tuples<PTTMonitorReport>(kReport);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].date, "2026-12-14");
  EXPECT_EQ(reports[0].vjCount, 2u);
  EXPECT_EQ(reports[0].badCount, 1u);
  // A successful status does not make the report successful: the load's rejection sets
  // responseStatus false, code -1 and the rejection's key.
  EXPECT_FALSE(reports[0].responseStatus);
  EXPECT_EQ(reports[0].responseCode, -1);
  EXPECT_EQ(reports[0].responseError, "BQRZW0056E");
  EXPECT_TRUE(h->logged("BQRZW0053I"));
  EXPECT_TRUE(h->logged("(2026-12-14)"));
  EXPECT_FALSE(h->logged("BQRZW0055E"));
  // The window marker leaves after the valid journey, on its port.
  EXPECT_EQ(h->describe(kValid).back(), 'W');
  EXPECT_EQ(h->punctuations(kValid).size(), 1u);
}

// The load status: its flag is read, its date names its load, an empty load reports it.
TEST(PttHandler, LoadStatusCases) {
  struct Case {
    const char* name;
    std::vector<DatedVehicleJourney> journeys;
    std::optional<PTTLoadStatus> status;
    const char* reportDate;
    bool reportStatus;
    FLQ::int32 reportCode;  // kLoadFailedCode only for a load that did not complete
    FLQ::uint64 vjCount;
    bool noData;  // BQRZW0055E logged
  };
  // An ok status with no journeys still reports false and logs BQRZW0055E, but with code 0. A
  // failed status sets kLoadFailedCode even after a rejection, whose code would be -1.
  const std::vector<Case> cases = {
      {"ok",
       {fullJourney("J1", "P", {"A", "B"})},
       status("2026-12-14", true),
       "2026-12-14",
       true,
       0,
       1,
       false},
      {"failed load read",
       {fullJourney("J1", "P", {"A", "B"})},
       status("2026-12-14", false),
       "2026-12-14",
       false,
       kLoadFailedCode,
       1,
       true},
      {"failed load after a rejection",
       {fullJourney("J1", "P", {"A", "B"}), fullJourney("J2", "P", {"A"})},
       status("2026-12-14", false),
       "2026-12-14",
       false,
       kLoadFailedCode,
       2,
       true},
      {"failed load without journeys",
       {},
       status("2026-12-14", false),
       "2026-12-14",
       false,
       kLoadFailedCode,
       0,
       true},
      {"empty load reports its status date",
       {},
       status("2026-12-14", true),
       "2026-12-14",
       false,
       0,
       0,
       true},
      {"status of another day ignored",
       {fullJourney("J1", "P", {"A", "B"})},
       status("2026-12-13", false),
       "2026-12-14",
       true,
       0,
       1,
       false},
      {"dateless journeys restart no counts",
       {fullJourney("J1", "P", {"A", "B"}, ""), fullJourney("J2", "P", {"A", "B"}, ""),
        fullJourney("J3", "P", {"A"}, "")},
       std::nullopt,
       "",
       false,
       -1,
       3,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = validation();
    // The status comes before the journeys in one case and after them in the others.
    if (c.status && c.journeys.empty()) h->push(*c.status, 1);
    for (const auto& j : c.journeys) h->push(j, 0);
    if (c.status && !c.journeys.empty()) h->push(*c.status, 1);
    h->push(Punctuation::WindowMarker, 0);
    auto reports = h->tuples<PTTMonitorReport>(kReport);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].date, c.reportDate);
    EXPECT_EQ(reports[0].responseStatus, c.reportStatus);
    EXPECT_EQ(reports[0].responseCode, c.reportCode);
    EXPECT_EQ(reports[0].vjCount, c.vjCount);
    // BQRZW0055E marks both a failed load and an empty one; an ignored status of another day logs
    // neither.
    EXPECT_EQ(h->logged("BQRZW0055E"), c.noData);
    if (c.noData) {
      // The message names the status's date even when no journey of that date arrived.
      EXPECT_TRUE(h->logged("date of 2026-12-14"));
    }
  }
}

TEST(PttHandler, StatusIsNeverKeptForTheNextLoad) {
  auto h = validation();
  h->push(fullJourney("J1", "P", {"A", "B"}), 0);
  h->push(status("2026-12-13", true), 1);
  // The status of the day before does not match J1's date, so it is logged as ignored and the
  // report follows the journeys.
  h->push(Punctuation::WindowMarker, 0);
  EXPECT_TRUE(h->logged("load status of date '2026-12-13' ignored"));
  // The punctuation cleared the ignored status with everything else, so this load has neither
  // status nor journey: its report carries no date and counts 0.
  h->push(Punctuation::WindowMarker, 0);  // an empty load
  auto reports = h->tuples<PTTMonitorReport>(kReport);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1].date, "");
  EXPECT_EQ(reports[1].vjCount, 0u);
}

// A status that comes before the load's journeys is matched when the load ends.
TEST(PttHandler, StatusOfAnotherDayBeforeTheJourneysIsIgnored) {
  auto h = validation();
  h->push(status("2026-12-13", false), 1);
  // J1 gives the load its date, which the earlier status does not match, so the report stays
  // successful.
  h->push(fullJourney("J1", "P", {"A", "B"}), 0);
  h->push(Punctuation::WindowMarker, 0);
  auto reports = h->tuples<PTTMonitorReport>(kReport);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].responseStatus);
  EXPECT_FALSE(h->logged("BQRZW0055E"));
  EXPECT_TRUE(h->logged("load status of date '2026-12-13' ignored"));
}

// A load status received before a checkpoint still decides the load that ends after the restore.
TEST(PttHandler, StatusSurvivesCheckpointAndRestore) {
  auto before = validation();
  before->push(fullJourney("J1", "P", {"A", "B"}), 0);
  // The failed status of the load's own date becomes part of the state written below.
  before->push(status("2026-12-14", false), 1);
  std::string state;
  FLQ::ByteWriter w(state);
  // Writes the state variables in their checkpoint order; restoring reads the same sequence, and
  // atEnd shows nothing was left unread.
  before->op().checkpointStateVariables(w);

  auto after = validation();
  FLQ::ByteReader r(state);
  after->op().restoreStateVariables(r);
  EXPECT_TRUE(r.atEnd());
  // Ends the restored load: J1, its only journey, is judged with its own stops, and the restored
  // failed status decides the report.
  after->push(Punctuation::WindowMarker, 0);
  auto reports = after->tuples<PTTMonitorReport>(kReport);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].vjCount, 1u);
  EXPECT_FALSE(reports[0].responseStatus);
  EXPECT_EQ(reports[0].responseCode, kLoadFailedCode);
  EXPECT_TRUE(after->logged("BQRZW0055E"));
}

TEST(PttHandler, WindowMarkerWhileShuttingDownOnlyResets) {
  auto h = validation();
  // J1 is held until J2 agrees with it, then both go out as valid before the shutdown.
  h->push(fullJourney("J1", "P", {"A", "B"}), 0);
  h->push(fullJourney("J2", "P", {"A", "B"}), 0);
  h->push(fullJourney("J3", "Q", {"A", "B"}), 0);  // held: dropped unjudged
  h->requestShutdown();
  // During shutdown the window marker emits no report, marker or summary, but it still resets the
  // load's state.
  h->push(Punctuation::WindowMarker, 0);
  EXPECT_TRUE(h->tuples<PTTMonitorReport>(kReport).empty());
  EXPECT_TRUE(h->punctuations(kValid).empty());
  EXPECT_FALSE(h->logged("BQRZW0053I"));
  h->push(fullJourney("J4", "P", {"A", "C"}), 0);  // the pattern's list was forgotten
  h->push(fullJourney("J5", "P", {"A", "C"}), 0);
  // A, C would have been rejected against the earlier A, B; after the reset, J4 and J5 fix it for
  // the new load.
  EXPECT_EQ(refs(h->tuples<DatedVehicleJourney>(kValid)),
            (std::vector<std::string>{"J1", "J2", "J4", "J5"}));
  EXPECT_TRUE(h->tuples<PTTMonitorReport>(kRejected).empty());
}

TEST(PttHandler, FinalMarkersLeaveOnceBothInputsAreFinal) {
  auto h = validation();
  h->push(fullJourney("J1", "P", {"A", "B"}), 0);
  // A final marker on input 0 alone, even with J1 held, sends nothing and no report.
  h->push(Punctuation::FinalMarker, 0);
  for (FLQ::uint32 p = 0; p < 3; ++p) EXPECT_TRUE(h->punctuations(p).empty());
  EXPECT_TRUE(h->tuples<PTTMonitorReport>(kReport).empty());
  h->push(Punctuation::FinalMarker, 1);
  // Once input 1 is final too, each of the three outputs carries exactly one final marker.
  for (FLQ::uint32 p = 0; p < 3; ++p) {
    EXPECT_EQ(h->punctuations(p), std::vector<Punctuation>{Punctuation::FinalMarker});
  }
}

}  // namespace
}  // namespace pttAdapter
