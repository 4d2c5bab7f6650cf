// Journey assembly: rows in, one journey per key and date when its calls are all there; open
// journeys dropped, logged and counted at each punctuation.
#include <gtest/gtest.h>

#include "operators/shape/timetable-intake/RawProductionTimetable.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace pttAdapter::pttDBLoader {
namespace {

using namespace com::orvik::qrl::pendar::lumo::main;
using FLQ::Punctuation;
using FLQ::testing::OperatorHarness;

// Each case gets a fresh operator whose constants are an empty call list, empty tables and port 0,
// so no journey is open at the start and every event lands on port 0.
std::unique_ptr<OperatorHarness> assembly() {
  return OperatorHarness::of<RawProductionTimetable>(
      {.name = "pttAdapter::pttDBLoader::RawProductionTimetable",
       .constants = {{"initialCallList", "[]"},
                     {"journeyPort", "0"},
                     {"resetTable", "{}"},
                     {"windowPort", "0"},
                     {"initialTable", "{}"}}});
}

// A row written "J/date/pattern/stopCount/stop", date and pattern optional; its times tell the
// stop apart.
PTTCallRow row(const char* ref, FLQ::int32 count, const char* stop, const char* date = "d1",
               const char* pattern = "P") {
  PTTCallRow r;
  r.datedVehicleJourneyRef = ref;
  r.date = date;
  r.journeyPatternRef = pattern;
  r.stopCount = count;
  r.stopRef = stop;
  // Every row carries the same arrival and departure times, so stops differ only by stopRef in the
  // trace; CallsKeepTheirTimesWhole checks that these exact values reach the emitted calls.
  r.aimedArrivalTime = FLQ::timestamp(100, 7, 3);
  r.aimedDepartureTime = FLQ::timestamp(200, 9, 3);
  return r;
}

// "ref@date:pattern[stops]" of each emitted journey, and W for a window marker.
std::string trace(const OperatorHarness& h) {
  std::string out;
  // Tuples and punctuations on port 0 are read in the order they were emitted and joined with
  // single spaces.
  for (const auto& e : h.events(0)) {
    if (!out.empty()) out += ' ';
    if (!e.isTuple()) {
      // Any punctuation other than a window marker is written as F; the shutdown test relies on
      // this for the final marker.
      out += *e.punct == Punctuation::WindowMarker ? "W" : "F";
      continue;
    }
    const auto& j = e.tuple->as<DatedVehicleJourney>();
    out += j.datedVehicleJourneyRef.toUTF8() + "@" + j.date.toUTF8() + ":" +
           j.journeyPatternRef.toUTF8() + "[";
    // Stops are joined in datedCall order, so "[213]" means calls are kept as they arrived, not
    // sorted.
    for (const auto& c : j.datedCall) out += c.stopRef.toUTF8();
    out += "]";
  }
  return out;
}

TEST(RawProductionTimetable, Assembly) {
  struct Case {
    const char* name;
    std::vector<PTTCallRow> rows;
    const char* expected;
    FLQ::int64 incomplete;
  };
  // Worked cases: with counts 3, 2, 2 the first row's 3 holds, so the journey closes on the third
  // row; with count 2 a fourth row reuses key A and opens a second journey [34]; A at d1 (1 of 2)
  // and A at d2 are separate keys, so only d1 is dropped; A(1 of 2) and B(2 of 3) are both open at
  // the marker, giving 2 drops; a row announcing 0 or -1 stays open and is dropped.
  const std::vector<Case> cases = {
      {"interleaved journeys",
       {row("A", 2, "1"), row("B", 2, "1"), row("A", 2, "2"), row("B", 2, "2")},
       "A@d1:P[12] B@d1:P[12] W",
       0},
      {"arrival order kept",
       {row("A", 3, "2"), row("A", 3, "1"), row("A", 3, "3")},
       "A@d1:P[213] W",
       0},
      {"first row's count binds",
       {row("A", 3, "1"), row("A", 2, "2"), row("A", 2, "3")},
       "A@d1:P[123] W",
       0},
      {"one call", {row("A", 1, "1")}, "A@d1:P[1] W", 0},
      {"one key twice",
       {row("A", 2, "1"), row("A", 2, "2"), row("A", 2, "3"), row("A", 2, "4")},
       "A@d1:P[12] A@d1:P[34] W",
       0},
      {"short journey dropped", {row("A", 2, "1"), row("B", 3, "1"), row("B", 3, "2")}, "W", 2},
      {"two dates",
       {row("A", 2, "1", "d1"), row("A", 2, "1", "d2"), row("A", 2, "2", "d2")},
       "A@d2:P[12] W",
       1},
      {"pattern of the last row",
       {row("A", 2, "1", "d1", "P1"), row("A", 2, "2", "d1", "P2")},
       "A@d1:P2[12] W",
       0},
      {"stopCount 0 and negative", {row("A", 0, "1"), row("B", -1, "1")}, "W", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = assembly();
    // Only the single marker after all rows drops open journeys; it appears as W after any
    // journeys emitted before it.
    for (const auto& r : c.rows) h->push(r, 0);
    h->push(Punctuation::WindowMarker, 0);
    EXPECT_EQ(trace(*h), c.expected);
    EXPECT_EQ(h->metric("nDroppedGroups"), c.incomplete);
  }
}

TEST(RawProductionTimetable, CallsKeepTheirTimesWhole) {
  auto h = assembly();
  h->push(row("A", 2, "1"), 0);
  h->push(row("A", 2, "2"), 0);
  // No marker is pushed: the journey is emitted as soon as its second call arrives.
  auto out = h->tuples<DatedVehicleJourney>(0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].datedCall[1].aimedArrivalTime, FLQ::timestamp(100, 7, 3));
  EXPECT_EQ(out[0].datedCall[1].aimedDepartureTime, FLQ::timestamp(200, 9, 3));
}

TEST(RawProductionTimetable, DroppedJourneyIsLoggedWithItsCounts) {
  auto h = assembly();
  h->push(row("A", 3, "1"), 0);
  h->push(Punctuation::WindowMarker, 0);
  EXPECT_TRUE(h->logged("dropped incomplete at a punctuation: announced 3, 1 row(s) received"));
  // Nothing is carried into the next load.
  h->push(row("A", 3, "2"), 0);
  h->push(row("A", 3, "3"), 0);
  EXPECT_TRUE(h->tuples<DatedVehicleJourney>(0).empty());
}

// Checkpointed in the order tableKey (the key of the last row taken), tableAttribute, table; a
// journey half open at the checkpoint completes after the restore.
TEST(RawProductionTimetable, StateRoundTripsInItsOrder) {
  auto before = assembly();
  // A completes and is emitted while B at d2 still has one of its three calls.
  before->push(row("A", 2, "1"), 0);
  before->push(row("B", 3, "1", "d2"), 0);
  before->push(row("A", 2, "2"), 0);
  ASSERT_EQ(trace(*before), "A@d1:P[12]");
  std::string state;
  FLQ::ByteWriter w(state);
  before->op().checkpointStateVariables(w);

  FLQ::ByteReader r(state);
  DatedJourneyKey key;
  PTTJourneyAccumulator scratch;
  FLQ::map<DatedJourneyKey, PTTJourneyAccumulator> table;
  // The state must be read back as key, scratch accumulator and table; atEnd confirms nothing else
  // follows.
  FLQ::ValueTypeOf<DatedJourneyKey>::instance().read(r, &key);
  FLQ::ValueTypeOf<PTTJourneyAccumulator>::instance().read(r, &scratch);
  FLQ::ValueTypeOf<decltype(table)>::instance().read(r, &table);
  EXPECT_TRUE(r.atEnd());
  EXPECT_EQ(key.datedVehicleJourneyRef, "A");
  EXPECT_EQ(key.date, "d1");
  EXPECT_EQ(scratch.stopCount, 3);  // made for B, the last journey opened
  ASSERT_EQ(table.size(), 1u);
  // A left the table when it was emitted, so only the half-open B remains.
  EXPECT_EQ(table.begin()->first.datedVehicleJourneyRef, "B");
  EXPECT_EQ(table.begin()->second.datedCall.size(), 1u);

  auto after = assembly();
  FLQ::ByteReader restore(state);
  // A fresh operator restored from the bytes emits nothing for A; two more B rows complete the
  // restored journey.
  after->op().restoreStateVariables(restore);
  after->push(row("B", 3, "2", "d2"), 0);
  after->push(row("B", 3, "3", "d2"), 0);
  EXPECT_EQ(trace(*after), "B@d2:P[123]");
}

TEST(RawProductionTimetable, ShutdownDropsWithoutMarker) {
  auto h = assembly();
  h->push(row("A", 2, "1"), 0);
  h->requestShutdown();
  // After shutdown is requested, the marker drops A without emitting it or forwarding W; the final
  // marker is still forwarded as F.
  h->push(Punctuation::WindowMarker, 0);
  EXPECT_EQ(trace(*h), "");
  h->push(Punctuation::FinalMarker, 0);
  EXPECT_EQ(trace(*h), "F");
}

}  // namespace
}  // namespace pttAdapter::pttDBLoader
