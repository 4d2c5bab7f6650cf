// The two history groupers over one table of cases, then what each adds: the received count of the
// initial load across punctuation, and the notified grouper's drop of re-read journeys.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "operators/history/loads/HistoryGroupers.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace JourneyShapeHistory {
namespace {

using FLQ::testing::OperatorHarness;

// A step: a row {batch, shape, announced count, time}, or a punctuation ('W', 'F').
struct Step {
  // The row fields stay 0 for a punctuation step, where a nonzero punct alone marks it.
  FLQ::int64 batch = 0, shape = 0;
  FLQ::int32 count = 0, time = 0;
  char punct = 0;
  Step(FLQ::int64 b, FLQ::int64 s, FLQ::int32 c, FLQ::int32 t)
      : batch(b), shape(s), count(c), time(t) {}
  Step(char p) : punct(p) {}  // NOLINT: cases read as lists of steps
};

template <class Op>
std::unique_ptr<OperatorHarness> grouper() {
  // Both kinds get the same settings; the last three feed JourneyHistory's count log, which starts
  // from 0.
  return OperatorHarness::of<Op>({.name = "grouper",
                                  .constants = {{"initialCollection", "[]"},
                                                {"groupPort", "0"},
                                                {"resetGroups", "{}"},
                                                {"punctuationPort", "0"},
                                                {"initialGroups", "{}"},
                                                {"logSource", "JourneyShapeHistory"},
                                                {"logKey", "BQRZW0024I"},
                                                {"initialCount", "0"}}});
}

void run(OperatorHarness& h, const std::vector<Step>& steps) {
  // Counts rows only, not punctuation steps.
  FLQ::int32 seq = 0;
  for (const Step& s : steps) {
    if (s.punct) {
      h.push(s.punct == 'W' ? FLQ::Punctuation::WindowMarker : FLQ::Punctuation::FinalMarker);
      continue;
    }
    lumo::JourneyPointHistoryRow row;
    row.batchRef = s.batch;
    row.journeyShapeInJourneyPattern_ID = s.shape;
    row.journeyPatternRef = "P" + std::to_string(s.shape);
    row.pointCount = s.count;
    // pointSeq runs 99, 98, ... against arrival, so output in arrival order shows the groupers do
    // not sort by it.
    row.pointSeq = 100 - ++seq;  // never read: times keep arrival order
    row.time = s.time;
    h.push(row);
  }
}

// Output as "shape/pattern:[times]" and W; final markers come by the runtime's rule.
std::string trace(const OperatorHarness& h) {
  std::string s;
  for (const FLQ::testing::Event& e : h.events(0)) {
    if (!s.empty()) s += ' ';
    if (!e.isTuple()) {
      s += *e.punct == FLQ::Punctuation::WindowMarker ? "W" : "F";
      continue;
    }
    const auto& j = e.tuple->as<lumo::JourneyTimes>();
    s += std::to_string(j.journeyShapeInJourneyPattern_ID) + "/" + j.journeyPatternRef.toUTF8() +
         ":";
    // Times are joined with commas and no spaces, so a journey of 10, 20 and 30 reads 10,20,30.
    for (std::size_t i = 0; i < j.time.size(); ++i) s += (i ? "," : "") + std::to_string(j.time[i]);
  }
  return s;
}

TEST(HistoryGroupers, CaseTableOverBothKinds) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string expected;
    FLQ::int64 dropped;  // groups dropped short (nDroppedGroups)
  };
  // Every case completes each batchRef at most once, so the notified kind never meets a re-read
  // and both kinds must agree. In the marker case batch 1 was dropped short, not completed, so its
  // late row after W is admitted and completes alone with count 1.
  const std::vector<Case> cases = {
      {"three rows in arrival order",
       {{1, 7, 3, 10}, {1, 7, 3, 20}, {1, 7, 3, 30}},
       "7/P7:10,20,30",
       0},
      {"alternating batches leave as each completes",
       {{1, 7, 2, 10}, {2, 7, 2, 11}, {2, 7, 2, 21}, {1, 7, 2, 20}},
       "7/P7:11,21 7/P7:10,20",
       0},
      {"count 1: every row a journey", {{1, 7, 1, 5}, {1, 7, 1, 6}}, "7/P7:5 7/P7:6", 0},
      {"short at a marker: dropped, marker passed, a late row opens a new group",
       {{1, 7, 3, 10}, {1, 7, 3, 20}, 'W', {1, 7, 1, 30}},
       "W 7/P7:30",
       1},
      {"five rows announcing 3: a journey, then a group waiting for its third row",
       {{1, 7, 3, 1}, {1, 7, 3, 2}, {1, 7, 3, 3}, {1, 7, 3, 4}, {1, 7, 3, 5}, 'W'},
       "7/P7:1,2,3 W",
       1},
      {"the first row's count decides", {{1, 7, 2, 1}, {1, 7, 5, 2}}, "7/P7:1,2", 0},
      {"shape and pattern of the completing row", {{1, 7, 2, 1}, {1, 8, 2, 2}}, "8/P8:1,2", 0},
      {"0 or a negative count never completes", {{1, 7, 0, 1}, {2, 7, -1, 1}, 'W'}, "W", 2},
      {"a final marker drops open groups", {{1, 7, 2, 1}, 'F'}, "F", 1},
  };
  for (const Case& c : cases) {
    // Each kind runs on a fresh harness, so no group or count carries over between cases.
    for (const bool notified : {false, true}) {
      SCOPED_TRACE(std::string(c.name) +
                   (notified ? " (HistoryQueryResult)" : " (JourneyHistory)"));
      auto h = notified ? grouper<historyDBQuery::HistoryQueryResult>()
                        : grouper<historyDBLoader::JourneyHistory>();
      run(*h, c.steps);
      EXPECT_EQ(trace(*h), c.expected);
      EXPECT_EQ(h->metric("nDroppedGroups"), c.dropped);
      // The drop log is checked only where groups were dropped.
      if (c.dropped) {
        EXPECT_TRUE(h->logged("dropped incomplete"));
      }
    }
  }
}

TEST(HistoryGroupers, InitialLoadCountsJourneysAcrossPunctuation) {
  auto h = grouper<historyDBLoader::JourneyHistory>();
  // Count 1 completes every row at once, giving three journeys with a window marker between each
  // pair; the markers do not reset the count, so the third log line reads 3.
  run(*h, {{1, 7, 1, 0}, 'W', {2, 7, 1, 0}, 'W', {3, 7, 1, 0}});
  std::vector<std::string> counts;
  for (const FLQ::LogRecord& r : h->logRecords()) {
    if (r.text.find("BQRZW0024I") != std::string::npos) counts.push_back(r.text);
  }
  // One count line per completed journey.
  ASSERT_EQ(counts.size(), 3u);
  EXPECT_NE(counts[2].find("Received 3 history record(s)."), std::string::npos) << counts[2];
}

TEST(HistoryGroupers, NotifiedGrouperDropsJourneysReadBeforeByTheirId) {
  auto h = grouper<historyDBQuery::HistoryQueryResult>();
  // Two answers from one update id: the second repeats journeys 5 and 6 and brings 8. Shape 9's
  // journey 4 is its own, and equal times never make a duplicate.
  run(*h, {{5, 7, 2, 0},
           {5, 7, 2, 30},
           {6, 7, 2, 0},
           {6, 7, 2, 30},
           'W',
           {4, 9, 2, 0},
           {4, 9, 2, 30},
           {5, 7, 2, 0},
           {5, 7, 2, 30},
           {6, 7, 2, 0},
           {6, 7, 2, 30},
           {8, 7, 2, 0},
           {8, 7, 2, 40},
           'W'});
  // The first answer completes 5 and 6 of shape 7, so after its W the highest for shape 7 is 6. In
  // the second answer shape 9's journey 4 is judged against shape 9 alone, 5 and 6 are at or below
  // 6 and are dropped, and 8 passes.
  EXPECT_EQ(trace(*h), "7/P7:0,30 7/P7:0,30 W 9/P9:0,30 7/P7:0,40 W");
  // Two journeys are re-read, each counted once though each has two rows; re-reads do not count as
  // dropped short groups.
  EXPECT_EQ(h->metric("nRereadJourneys"), 2);
  EXPECT_EQ(h->metric("nDroppedGroups"), 0);
}

}  // namespace
}  // namespace JourneyShapeHistory
