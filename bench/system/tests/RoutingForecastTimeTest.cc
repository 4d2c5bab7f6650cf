// The meter reads the forecast time out of the text the operations-center sink writes.
#include <gtest/gtest.h>

#include <string>

#include "bench/system/RoutingFeedMeter.h"
#include "operators/eta/kyv-db-sink/RoutingMessageXml.h"

namespace {

using com::orvik::qrl::pendar::lumo::main::DenormalizedForecast;
using lumobench::routingForecastNs;

TEST(RoutingForecastTimeTest, ReadsTheForecastTimeOfTheSinksText) {
  DenormalizedForecast f;
  f.recordTime = FLQ::timestamp(1765700000, 0);  // the position's time, not the forecast's
  f.time = FLQ::timestamp(1765704605, 250999999);
  f.forecastTime = FLQ::timestamp(1765704606, 0);
  // The expected value keeps only milliseconds, so 250999999 ns comes back as 250000000. It is
  // read from the forecast time, not from recordTime or forecastTime.
  EXPECT_EQ(routingForecastNs(kyv::routingMessageXml(f)), 1765704605250000000);
}

TEST(RoutingForecastTimeTest, TextWithoutAForecastTimeGivesZero) {
  struct Case {
    const char* name;
    std::string text;
  };
  // Each case lacks a complete, well-formed forecast time, by being empty, having no element,
  // being cut off, or having a non-digit in the minutes.
  const Case cases[] = {
      {"empty", ""},
      {"no forecast element", "<routingMessage version=\"1\"/>"},
      {"cut short", "<forecast time=\"2026-12-14T09:30:05.2"},
      {"not a time", "<forecast time=\"2026-12-14T09:3x:05.250Z\" offset=\"1\">"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(routingForecastNs(c.text), 0);
  }
}

}  // namespace
