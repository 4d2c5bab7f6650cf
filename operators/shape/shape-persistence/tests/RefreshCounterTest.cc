// The refresh-completion counter: completion orders, failed flags, refused journeys and failed
// loads, at-most-once completion, the unfinished refresh, and the day change; and Nil's log.
#include <gtest/gtest.h>

#include "operators/shape/shape-persistence/Nil.h"
#include "operators/shape/shape-persistence/RefreshCounter.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace shapeConstructor::shapeDBExecutor {
namespace {

using namespace com::orvik::qrl::pendar::lumo::main;
using FLQ::testing::OperatorHarness;

// Output ports: the passed-on date goes to 0 (datePort) and closed refreshes go to 1 (every
// CompletionPort).
constexpr FLQ::uint32 kDateOut = 0, kDoneOut = 1;

// A handler with every count and threshold at 0 and no report assumed. Each input's completion
// logs under the source by-<prefix>, so a test can tell which input closed the refresh.
std::unique_ptr<OperatorHarness> counter() {
  std::map<std::string, std::string> c = {{"startTotalDVJ", "0"},
                                          {"startBadDVJ", "0"},
                                          {"startPttOnlyDVJ", "0"},
                                          {"startPttShapeDVJ", "0"},
                                          {"startReceivedPTTReport", "false"},
                                          {"datePort", "0"},
                                          {"reportReceivedValue", "true"},
                                          {"initialTotalDVJ", "0"},
                                          {"initialBadDVJ", "0"},
                                          {"initialPttOnlyDVJ", "0"},
                                          {"initialPttShapeDVJ", "0"},
                                          {"initialReceivedPTTReport", "false"},
                                          {"failureLogSource", "shapeDBExecutor"},
                                          {"failureMessageKey", "BQRZW0102E"}};
  for (const char* prefix : {"report", "pttOnly", "pttShape"}) {
    const std::string p = prefix;
    c[p + "Threshold"] = "0";
    c[p + "LogSource"] = "by-" + p;
    c[p + "MessageKey"] = "BQRZW0100I";
    c[p + "CompletionPort"] = "1";
  }
  return OperatorHarness::of<handler>({.name = "shapeConstructor::shapeDBExecutor::handler",
                                       .constants = c,
                                       .inputs = 5,
                                       .outputs = 2});
}

DateTrigger day(const char* date) {
  DateTrigger d;
  d.date = date;
  return d;
}

// The response code is 0 without rejections and -1 with them. The case "a load with rejections is
// no failed load" expects such a load to complete, so -1 must not equal kLoadFailedCode.
PTTMonitorReport report(const char* date, FLQ::uint64 vj, FLQ::uint64 bad) {
  PTTMonitorReport r;
  r.date = date;
  r.vjCount = vj;
  r.badCount = bad;
  r.responseStatus = bad == 0;
  r.responseCode = bad == 0 ? 0 : -1;
  return r;
}

// The report of a load that ended in a failure after `vj` journeys.
PTTMonitorReport failedLoad(const char* date, FLQ::uint64 vj, FLQ::uint64 bad) {
  PTTMonitorReport r = report(date, vj, bad);
  r.responseStatus = false;
  r.responseCode = kLoadFailedCode;
  return r;
}

StatusFlag flag(bool ok = true) {
  StatusFlag f;
  f.status = ok;
  return f;
}

// The dates of the refreshes closed with `status`.
std::vector<std::string> outcomes(const OperatorHarness& h, bool status) {
  std::vector<std::string> out;
  for (const auto& o : h.tuples<RefreshOutcome>(kDoneOut)) {
    if (o.status == status) out.push_back(o.date.toUTF8());
  }
  return out;
}

std::vector<std::string> completions(const OperatorHarness& h) { return outcomes(h, true); }

// One event of a refresh: 'R' the report, '2' a flag on input 2, '3' a flag on input 3, 'x' a
// failed flag on input 2, 'r' a journey refused a shape (input 4).
void feed(OperatorHarness& h, const std::string& events, const PTTMonitorReport& r) {
  // Refusals carry the report's date and a fixed journey ref; onRefused reads neither.
  DatedJourneyKey refused;
  refused.datedVehicleJourneyRef = "J";
  refused.date = r.date;
  for (char e : events) {
    if (e == 'R') h.push(r, 1);
    if (e == '2') h.push(flag(), 2);
    if (e == '3') h.push(flag(), 3);
    if (e == 'x') h.push(flag(false), 2);
    if (e == 'r') h.push(refused, 4);
  }
}

// Each case starts a refresh dated d0 and then feeds a report dated d1, so a completion dated d1
// shows that the report overwrote the start's date.
TEST(RefreshCounter, CompletionOrders) {
  struct Case {
    const char* name;
    FLQ::uint64 vj, bad;
    std::string events;
    std::vector<std::string> done;
    const char* completedBy;  // log source of the completion, nullptr for none
  };
  // Traces: with 5 journeys and 1 rejected, "R2223" reaches 1 + 3 + 1 = 5 on the '3' flag. "R23"
  // on an empty load stays at 0 journeys, never above threshold 0. "R22R" closes on the second
  // flag, and the second report finds completed_ already set.
  const std::vector<Case> cases = {
      {"report first, completes on the fourth flag", 5, 1, "R2223", {"d1"}, "by-pttShape"},
      {"flags first, completes on the report", 5, 1, "2223R", {"d1"}, "by-report"},
      {"a further flag completes nothing again", 2, 0, "22R2", {"d1"}, "by-report"},
      {"all rejected: the report completes", 3, 3, "R", {"d1"}, "by-report"},
      {"empty load never completes", 0, 0, "R23", {}, nullptr},
      {"a second report completes nothing again", 2, 0, "R22R", {"d1"}, "by-pttOnly"},
      {"a failed flag counts, but fails the refresh", 2, 0, "R2x", {}, nullptr},
      {"a load with rejections is no failed load", 3, 2, "R3", {"d1"}, "by-pttShape"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = counter();
    h->push(day("d0"), 0);
    feed(*h, c.events, report("d1", c.vj, c.bad));
    EXPECT_EQ(completions(*h), c.done);
    if (c.completedBy) {
      EXPECT_TRUE(h->logged(std::string("[") + c.completedBy + "] BQRZW0100I"));
    }
    // Only the start passes a date on; reports and flags never add to output 0.
    EXPECT_EQ(h->tuples<DateTrigger>(kDateOut).size(), 1u);
  }
}

// All three journeys are flagged, one as failed. The counts add up, so the refresh closes, but
// with status false and the failed count in its reason.
TEST(RefreshCounter, FailedFlagsFailTheRefreshWithItsCounts) {
  auto h = counter();
  h->push(day("d1"), 0);
  feed(*h, "R2x3", report("d1", 3, 0));
  EXPECT_TRUE(completions(*h).empty());
  const auto done = h->tuples<RefreshOutcome>(kDoneOut);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_FALSE(done[0].status);
  EXPECT_EQ(done[0].date, "d1");
  EXPECT_EQ(done[0].totalDVJ, 3u);
  EXPECT_EQ(done[0].pttOnlyDVJ, 2u);
  EXPECT_EQ(done[0].pttShapeDVJ, 1u);
  EXPECT_EQ(done[0].failedDVJ, 1u);
  EXPECT_TRUE(h->logged("refresh of date d1 failed (1 journeys not stored in the database)"));
  EXPECT_FALSE(h->logged("BQRZW0100I"));
}

// A load that ended in a failure: its refresh fails once its own journeys are counted (with none,
// at once), with the partial counts, and is never announced as complete.
TEST(RefreshCounter, AFailedLoadFailsItsRefresh) {
  struct Case {
    const char* name;
    FLQ::uint64 vj, bad;
    std::string events;
  };
  // With a failed load, "no journey read" closes on the report alone: 0 == 0 + 0 + 0 + 0, and the
  // threshold is waived.
  const std::vector<Case> cases = {
      {"report last", 3, 1, "23R"},
      {"report first", 3, 1, "R23"},
      {"every journey rejected", 2, 2, "R"},
      {"no journey read", 0, 0, "R"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = counter();
    h->push(day("d1"), 0);
    feed(*h, c.events, failedLoad("d1", c.vj, c.bad));
    EXPECT_TRUE(completions(*h).empty());
    const auto done = h->tuples<RefreshOutcome>(kDoneOut);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_FALSE(done[0].status);
    EXPECT_EQ(done[0].totalDVJ, c.vj);
    EXPECT_EQ(done[0].badDVJ, c.bad);
    EXPECT_TRUE(h->logged("refresh of date d1 failed (the timetable load did not complete)"));
    EXPECT_FALSE(h->logged("BQRZW0100I"));
    // Already closed: the next day's start adds nothing for it.
    h->push(day("d2"), 0);
    EXPECT_EQ(h->tuples<RefreshOutcome>(kDoneOut).size(), 1u);
  }
}

// Journeys the shape constructor refused a shape are counted: the refresh closes once they are,
// whichever input comes last, and fails on their count, with the other reasons it has.
TEST(RefreshCounter, RefusedJourneysCountAndFailTheRefresh) {
  struct Case {
    const char* name;
    std::string events;
    FLQ::uint64 refused, failed;
    const char* why;
  };
  // In "Rrrrr", four refusals alone make 0 + 0 + 0 + 4 = 4, so refusals can close a refresh by
  // themselves, through the report's completion settings.
  const std::vector<Case> cases = {
      {"refusals last", "R23rr", 2, 0, "(2 journeys without a shape)"},
      {"refusals first, the report last", "rr23R", 2, 0, "(2 journeys without a shape)"},
      {"every journey refused", "Rrrrr", 4, 0, "(4 journeys without a shape)"},
      {"beside a write that failed", "Rx3rr", 2, 1,
       "(1 journeys not stored in the database, 2 journeys without a shape)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = counter();
    h->push(day("d1"), 0);
    feed(*h, c.events, report("d1", 4, 0));
    EXPECT_TRUE(completions(*h).empty());
    const auto done = h->tuples<RefreshOutcome>(kDoneOut);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_FALSE(done[0].status);
    EXPECT_EQ(done[0].totalDVJ, 4u);
    EXPECT_EQ(done[0].refusedDVJ, c.refused);
    EXPECT_EQ(done[0].failedDVJ, c.failed);
    EXPECT_TRUE(h->logged(std::string("refresh of date d1 failed ") + c.why)) << c.why;
    EXPECT_TRUE(h->logged(std::to_string(c.refused) + " without a shape"));
    EXPECT_FALSE(h->logged("BQRZW0100I"));
  }
  // The next date counts its own refusals only.
  auto h = counter();
  h->push(day("d1"), 0);
  feed(*h, "Rr2", report("d1", 2, 0));
  h->push(day("d2"), 0);
  feed(*h, "R22", report("d2", 2, 0));
  EXPECT_EQ(completions(*h), std::vector<std::string>{"d2"});
  EXPECT_EQ(h->tuples<RefreshOutcome>(kDoneOut).back().refusedDVJ, 0u);
}

// Flags before any start count against the initial state and are then discarded by the start. They
// close nothing, because no report has been received.
TEST(RefreshCounter, StartForgetsEarlierFlags) {
  auto h = counter();
  h->push(flag(), 2);
  h->push(flag(), 2);
  h->push(day("d1"), 0);
  h->push(report("d1", 2, 0), 1);
  // After the report, 0 of 2 are counted, because the start reset the two early flags.
  EXPECT_TRUE(completions(*h).empty());
  h->push(flag(), 2);
  h->push(flag(), 3);
  EXPECT_EQ(completions(*h), std::vector<std::string>{"d1"});
  EXPECT_EQ(h->tuples<DateTrigger>(kDateOut)[0].date, "d1");
}

// A day whose last answer never came, then a normal day: the first is logged as failed with its
// counts when the second starts; the second completes once, on its own counts only.
TEST(RefreshCounter, LostAnswerDayThenNormalDay) {
  auto h = counter();
  h->push(day("d1"), 0);
  // Two of the three journeys answer, so d1 stays open with its report in hand.
  feed(*h, "R23", report("d1", 3, 0));
  EXPECT_TRUE(h->tuples<RefreshOutcome>(kDoneOut).empty());
  // Starting d2 emits d1's failed outcome before the counters reset, which is why the line carries
  // d1's counts.
  h->push(day("d2"), 0);
  EXPECT_EQ(outcomes(*h, false), std::vector<std::string>{"d1"});
  EXPECT_TRUE(
      h->logged("refresh of date d1 failed (never completed): 3 journeys, 0 rejected, "
                "1 on existing shapes, 1 new shapes requested, 0 not stored, 0 without a shape"));
  feed(*h, "23R", report("d2", 2, 0));
  EXPECT_EQ(completions(*h), std::vector<std::string>{"d2"});
  // d2 has closed, so shutdown has nothing to log.
  h->op().prepareToShutdown();
  EXPECT_FALSE(h->logged("refresh of date d2 never completed"));
}

TEST(RefreshCounter, UnfinishedRefreshIsLoggedAtShutdownOnce) {
  auto h = counter();
  h->push(day("d1"), 0);
  feed(*h, "R2", report("d1", 2, 0));
  // The first shutdown logs and sets completed_; the second returns at once.
  h->op().prepareToShutdown();
  h->op().prepareToShutdown();
  int lines = 0;
  for (const auto& r : h->logRecords())
    lines += r.text.find("d1 never completed") != std::string::npos;
  EXPECT_EQ(lines, 1);
}

// Each status selects its own source and key, and the record's date shows in the logged text.
TEST(Nil, LogsSuccessAndFailureWithTheDate) {
  auto h = OperatorHarness::of<Nil>({.name = "shapeConstructor::shapeDBExecutor::Nil",
                                     .constants = {{"successLogSource", "ok"},
                                                   {"successMessageKey", "BQRZW0101I"},
                                                   {"failureLogSource", "bad"},
                                                   {"failureMessageKey", "BQRZW0102E"}},
                                     .outputs = 0});
  PTTLoadStatus s;
  s.date = "2026-12-14";
  s.status = true;
  h->push(s, 0);
  s.status = false;
  s.date = "2026-12-15";
  h->push(s, 0);
  EXPECT_TRUE(h->logged("[ok] BQRZW0101I"));
  EXPECT_TRUE(h->logged("(date 2026-12-14)"));
  EXPECT_TRUE(h->logged("[bad] BQRZW0102E"));
  EXPECT_TRUE(h->logged("(date 2026-12-15)"));
}

}  // namespace
}  // namespace shapeConstructor::shapeDBExecutor
