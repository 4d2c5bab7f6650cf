/*
 * Tests of the timetable link producer through the operator harness. Each test builds a journey
 * from a list of calls, pushes it on an input and checks what comes out: the emitted EtaRecords,
 * the log, the nNegativeLinks metric or the parameter text. The harness from timetable sets
 * methodId 3 and expire 86400, and those values come back in every expected record.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "operators/eta/eta-timetable/EtaPTTRecord.h"
#include "operators/eta/records/EtaRecords.h"
#include "platform/runtime/testing/OperatorHarness.h"
#include "records/TimetableRecords.h"

namespace etaFused {
namespace {

namespace lumo = com::orvik::qrl::pendar::lumo::main;
using FLQ::testing::OperatorHarness;

// One call of the test journey: its stop ref with the aimed arrival and aimed departure there.
struct Call {
  std::string stop;
  FLQ::timestamp arrival;
  FLQ::timestamp departure;
};

// Always journey J1 on pattern P. Calls are appended in the given order, which is the order the
// operator pairs them as links.
lumo::DatedVehicleJourney journey(const std::vector<Call>& calls) {
  lumo::DatedVehicleJourney j;
  j.datedVehicleJourneyRef = "J1";
  j.date = "2023-11-14";
  j.journeyPatternRef = "P";
  for (const Call& c : calls) {
    lumo::DatedCall call;
    call.stopRef = c.stop;
    call.aimedArrivalTime = c.arrival;
    call.aimedDepartureTime = c.departure;
    j.datedCall.push_back(call);
  }
  return j;
}

// Default harness with one input. The constants are given as text and parsed by the operator's
// runtime constants.
std::unique_ptr<OperatorHarness> timetable() {
  return OperatorHarness::of<EtaPTTRecord>(
      {.name = "etaFused::EtaPTTRecord", .constants = {{"methodId", "3"}, {"expire", "86400"}}});
}

// A, B, C: (A, B) from A's departure to B's arrival, then (B, C); the dwell at B in neither.
// Nanoseconds and machine ids pass unchanged.
TEST(EtaPTTRecord, OneRecordPerPairOfCalls) {
  auto h = timetable();
  // A's arrival and C's departure are default timestamps because no link reads them. Departures
  // feed begin times and arrivals feed end times.
  h->push(journey({{"A", FLQ::timestamp(), FLQ::timestamp(1000, 5, 7)},
                   {"B", FLQ::timestamp(1100, 6, 7), FLQ::timestamp(1130, 0, 7)},
                   {"C", FLQ::timestamp(1200, 9, 8), FLQ::timestamp()}}));
  auto out = h->tuples<lumo::EtaRecord>();
  ASSERT_EQ(out.size(), 2u);
  struct Want {
    const char* begin;
    const char* end;
    FLQ::timestamp beginTime;
    FLQ::timestamp endTime;
    FLQ::int32 endMachine;
  };
  // Expected times are built without a machine id, so the machine ids are checked apart: the begin
  // times come from A's and B's departures (machine 7), and the end times from B's arrival (7) and
  // C's (8).
  const Want want[] = {{"A", "B", FLQ::timestamp(1000, 5), FLQ::timestamp(1100, 6), 7},
                       {"B", "C", FLQ::timestamp(1130, 0), FLQ::timestamp(1200, 9), 8}};
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const lumo::EtaRecord& r = out[i];
    EXPECT_EQ(r.beginStop, FLQ::ustring(want[i].begin));
    EXPECT_EQ(r.endStop, FLQ::ustring(want[i].end));
    EXPECT_EQ(r.beginTime, want[i].beginTime);
    EXPECT_EQ(r.endTime, want[i].endTime);
    EXPECT_EQ(r.beginTime.getMachineId(), 7);
    EXPECT_EQ(r.endTime.getMachineId(), want[i].endMachine);
    EXPECT_EQ(r.datedVehicleJourneyRef, FLQ::ustring("J1"));
    EXPECT_EQ(r.journeyPatternRef, FLQ::ustring("P"));
    EXPECT_EQ(r.methodId, 3u);
    EXPECT_EQ(r.expire, 86400u);
    EXPECT_EQ(r.confidence, 1.0f);
    EXPECT_EQ(r.journeyShapeInJourneyPattern_ID, -1);
    EXPECT_EQ(r.shapeVersionTime, 0u);
  }
  // methodId comes before expire because that is the order the constructor adds them to the
  // parameters.
  EXPECT_EQ(h->op().getParameters().toText(), "methodId=3, expire=86400");
}

TEST(EtaPTTRecord, FewerThanTwoCallsGiveNothing) {
  auto h = timetable();
  // An empty call list and a single call both fail the two-call check, so they give no record and
  // no log line.
  h->push(journey({}));
  h->push(journey({{"A", FLQ::timestamp(), FLQ::timestamp(1000, 0)}}));
  EXPECT_TRUE(h->tuples<lumo::EtaRecord>().empty());
  EXPECT_TRUE(h->logRecords().empty());
}

// B's arrival before A's departure: that link is dropped, logged and counted; the others go out.
TEST(EtaPTTRecord, NegativeLinkDroppedOthersKept) {
  auto h = timetable();
  // A departs at 1000 and B arrives at 999, so link (A, B) is negative. (B, C) runs from 1010 to
  // 1100 and (C, D) from 1100 to 1100, so two records remain.
  h->push(journey({{"A", FLQ::timestamp(), FLQ::timestamp(1000, 0)},
                   {"B", FLQ::timestamp(999, 0), FLQ::timestamp(1010, 0)},
                   {"C", FLQ::timestamp(1100, 0), FLQ::timestamp(1100, 0)},
                   {"D", FLQ::timestamp(1100, 0), FLQ::timestamp()}}));
  auto out = h->tuples<lumo::EtaRecord>();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].beginStop, FLQ::ustring("B"));
  EXPECT_EQ(out[1].beginStop, FLQ::ustring("C"));  // zero travel time is no fault
  EXPECT_EQ(h->metric("nNegativeLinks"), 1);
  EXPECT_TRUE(h->logged(
      "BQRZW0106E - The aimed arrival (999,0,0) at stop B of the dated vehicle journey J1 precedes "
      "the aimed departure (1000,0,0) from stop A; the link is dropped."));
}

TEST(EtaPTTRecord, OtherPortsIgnored) {
  // Two inputs, so that port 1 exists; a valid journey pushed there must still give nothing.
  auto h = OperatorHarness::of<EtaPTTRecord>({.name = "etaFused::EtaPTTRecord",
                                              .constants = {{"methodId", "3"}, {"expire", "1"}},
                                              .inputs = 2});
  h->push(journey({{"A", FLQ::timestamp(), FLQ::timestamp(1, 0)},
                   {"B", FLQ::timestamp(2, 0), FLQ::timestamp()}}),
          1);
  EXPECT_TRUE(h->tuples<lumo::EtaRecord>().empty());
}

}  // namespace
}  // namespace etaFused
