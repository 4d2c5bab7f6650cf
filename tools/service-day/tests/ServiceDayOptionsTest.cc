// The shared option parser: what it takes, what it refuses, and what it leaves to the tool.
#include <gtest/gtest.h>

#include "tools/service-day/ServiceDayOptions.h"

namespace {

using namespace lumo::serviceday;

// Each case parses from index 0: kTaken must move i to 1, the value's index, so the caller's ++i
// steps past both; kNotMine leaves i at 0; an error message is set only for kBad.
TEST(ServiceDayOptions, TakesItsOptionsRefusesBadValuesAndLeavesOthers) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    OptionParse expected;
  };
  const Case cases[] = {
      {"date", {"--date", "2027-01-31"}, OptionParse::kTaken},
      {"impossible date", {"--date", "2027-02-30"}, OptionParse::kBad},
      {"days", {"--days", "6"}, OptionParse::kTaken},
      {"zero days", {"--days", "0"}, OptionParse::kBad},
      {"window", {"--service-window", "05:30-21:00"}, OptionParse::kTaken},
      {"window backwards", {"--service-window", "21:00-05:30"}, OptionParse::kBad},
      {"headway", {"--headway-min", "15"}, OptionParse::kTaken},
      {"headway text", {"--headway-min", "ten"}, OptionParse::kBad},
      {"missing value", {"--seed"}, OptionParse::kBad},
      {"another tool's option", {"--port", "7001"}, OptionParse::kNotMine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServiceDayOptions o;
    std::string error;
    std::size_t i = 0;
    EXPECT_EQ(parseServiceDayOption(c.args, i, o, error), c.expected);
    EXPECT_EQ(error.empty(), c.expected != OptionParse::kBad);
    if (c.expected == OptionParse::kTaken) {
      EXPECT_EQ(i, 1u);
    }
    if (c.expected == OptionParse::kNotMine) {
      EXPECT_EQ(i, 0u);
    }
  }
  // The loop hands every index to the parser, and a taken option leaves i on its value, so the
  // loop's ++i skips that value.
  ServiceDayOptions o;
  std::string error;
  const std::vector<std::string> args = {"--service-window", "05:30-21:00", "--headway-min", "15"};
  for (std::size_t i = 0; i < args.size(); ++i) parseServiceDayOption(args, i, o, error);
  // "05:30" becomes 19800 s, "21:00" 75600 s, and 15 minutes a 900 s headway.
  EXPECT_EQ(o.service_start_s, 5 * 3600 + 1800);
  EXPECT_EQ(o.service_end_s, 21 * 3600);
  EXPECT_EQ(o.headway_s, 900);
}

TEST(ServiceDayOptions, ServiceDatesRunOverMonthAndYearEnds) {
  ServiceDayOptions o;
  o.date = "2026-12-30";
  o.days = 3;
  // Three consecutive dates from the given one, rolling over the day, the month and the year.
  EXPECT_EQ(serviceDates(o), (std::vector<std::string>{"2026-12-30", "2026-12-31", "2027-01-01"}));
  EXPECT_EQ(midnightUtc("2026-12-14"), 1797206400);
}

}  // namespace
