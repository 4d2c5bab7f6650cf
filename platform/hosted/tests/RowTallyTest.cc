// The lines a database sink gives for rows it gives up: one per run with a sample, a total at most
// once a minute, a last total at the run's end.
#include <gtest/gtest.h>

#include <vector>

#include "platform/hosted/db/RowTally.h"

namespace FLQ::JNI {
namespace {

using namespace std::chrono_literals;

struct Step {
  std::chrono::milliseconds at;  // from the first row; negative: close() there
  std::size_t count;
  const char* expected;  // the line's text, "" for none
};

TEST(RowTally, SaysTheFirstThenATotalAtMostOnceAMinuteThenTheEnd) {
  const struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"one row, closed: nothing more to say",
       {{0ms, 1,
         "1 row dropped, the first (r); more are counted and their total said at most "
         "once a minute"},
        {-1ms, 0, ""}}},
      {"a whole buffer at once",
       {{0ms, 9941,
         "9941 rows dropped, the first (r); more are counted and their total said at "
         "most once a minute"}}},
      {"thousands within the minute: silent until it is over, then the total",
       {{0ms, 1,
         "1 row dropped, the first (r); more are counted and their total said at most "
         "once a minute"},
        {1s, 1000, ""},
        {59s, 1000, ""},
        {60s, 1, "2002 rows dropped so far, the latest (r)"},
        {61s, 5, ""},
        {-1ms, 0, "2007 rows dropped in all, the latest (r)"}}},
      {"a closed run starts afresh",
       {{0ms, 2,
         "2 rows dropped, the first (r); more are counted and their total said at most "
         "once a minute"},
        {1s, 1, ""},
        {-1ms, 0, "3 rows dropped in all, the latest (r)"},
        {2s, 1,
         "1 row dropped, the first (r); more are counted and their total said at most "
         "once a minute"},
        {-1ms, 0, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RowTally tally("row", "dropped");
    const RowTally::Clock::time_point start = RowTally::Clock::now();
    for (const Step& step : c.steps) {
      const std::optional<RowTally::Line> line =
          step.at < 0ms ? tally.close() : tally.add(step.count, "r", "why", start + step.at);
      EXPECT_EQ(line ? line->what : "", step.expected);
      if (line) {
        EXPECT_EQ(line->reason, "why");
      }
    }
  }
}

// The latest row and reason go with the totals: a second cause within the run is seen.
TEST(RowTally, TotalsCarryTheLatestRowAndReason) {
  RowTally tally("record", "refused");
  const auto start = RowTally::Clock::now();
  tally.add(1, "bus-1", "check a", start);
  tally.add(1, "bus-2", "check b", start + 1s);
  const std::optional<RowTally::Line> line = tally.close();
  ASSERT_TRUE(line);
  EXPECT_EQ(line->what, "2 records refused in all, the latest (bus-2)");
  EXPECT_EQ(line->reason, "check b");
}

}  // namespace
}  // namespace FLQ::JNI
