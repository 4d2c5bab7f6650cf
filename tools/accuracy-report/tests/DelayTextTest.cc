// The stored delay texts: the conversion's decimal counts and xs:duration texts.
#include <gtest/gtest.h>

#include "tools/accuracy-report/DelayText.h"

namespace lumo::accuracy {
namespace {

TEST(DelayText, ReadsStoredCountsAndDurations) {
  struct Case {
    const char* text;
    std::int64_t divisor_us;
    std::optional<std::int64_t> us;
  };
  const Case cases[] = {
      {"90", 1000000, 90000000},
      {"-45", 1000000, -45000000},
      {" 0 ", 1000000, 0},
      {"1500", 1000, 1500000},           // a deployment storing milliseconds
      {"-PT1M30S", 1000000, -90000000},  // an xs:duration as the feed sends it
      {"PT0.5S", 1000000, 500000},
      {"", 1000000, std::nullopt},
      {"-", 1000000, std::nullopt},  // the no-delay marker of a description, unconverted
      {"12s", 1000000, std::nullopt},
      {"P1Y", 1000000, std::nullopt},
      {"99999999999999", 1000000, std::nullopt},  // beyond the 64-bit range in microseconds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(delayMicroseconds(c.text, c.divisor_us), c.us);
  }
}

}  // namespace
}  // namespace lumo::accuracy
