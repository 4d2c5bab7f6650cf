// The synthetic fleet: fleets numbered apart carry distinct vehicles and journeys, and every
// reported time carries milliseconds that the SIRI conversion reads back exactly.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "operators/vehicle/siri-convert/SiriFunctions.h"
#include "tools/siri-feed/SyntheticFleet.h"

namespace {

using lumo::tools::FleetOptions;
using lumo::tools::isoUtc;
using lumo::tools::SyntheticFleet;

// Every text between <element> and </element> in `xml`.
std::multiset<std::string> elements(const std::string& xml, const std::string& element) {
  // A multiset keeps duplicates, so callers can detect a value that repeats.
  std::multiset<std::string> out;
  const std::regex re("<" + element + ">([^<]*)</" + element + ">");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), re); it != std::sregex_iterator();
       ++it) {
    out.insert((*it)[1]);
  }
  return out;
}

// The second fleet starts at vehicle 40. 80 entries that are also 80 distinct values means there
// is no repeat within either fleet or across the two.
TEST(SyntheticFleet, FleetsNumberedApartShareNoVehicleJourneyOrStartingPlace) {
  FleetOptions first;
  first.vehicles = 40;
  FleetOptions second = first;
  second.first_vehicle = 40;
  const std::string a = SyntheticFleet(first).delivery(0);
  const std::string b = SyntheticFleet(second).delivery(0);
  for (const char* element : {"VehicleRef", "DatedVehicleJourneyRef", "Latitude"}) {
    SCOPED_TRACE(element);
    std::multiset<std::string> all = elements(a, element);
    all.merge(elements(b, element));
    EXPECT_EQ(all.size(), 80u);
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), 80u);
  }
  // Zero-padded refs sort lexically in numeric order, so the first and last entries are the
  // fleet's range.
  EXPECT_EQ(*elements(b, "VehicleRef").begin(), "BUS040");
  EXPECT_EQ(*elements(b, "VehicleRef").rbegin(), "BUS079");
}

TEST(SyntheticFleet, TimesCarryMillisecondsThatTheConversionReadsBack) {
  struct Case {
    long long unix_ms;
    const char* text;
  };
  // The .999 and .005 cases check zero padding and the carry into the next second.
  const Case cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {1797195600250, "2026-12-13T21:00:00.250Z"},
      {1797195600999, "2026-12-13T21:00:00.999Z"},
      {1797195601005, "2026-12-13T21:00:01.005Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isoUtc(c.unix_ms), c.text);
    FLQ::timestamp ts;
    ASSERT_TRUE(com::orvik::qrl::pendar::lumo::main::getTS(c.text, "RecordedAtTime", "j", "f", ts));
    // This rebuilds milliseconds from the parsed seconds and nanoseconds, so it must equal the
    // input exactly.
    EXPECT_EQ(ts.getSeconds() * 1000 + ts.getNanoseconds() / 1'000'000, c.unix_ms);
  }
  // With default options the delivery must have 20 activities. Each is recorded at the given
  // instant and valid until one minute later.
  const std::string delivery = SyntheticFleet(FleetOptions{}).delivery(1797195600250);
  const std::vector<std::string> recorded(20, "2026-12-13T21:00:00.250Z");
  const std::vector<std::string> valid(20, "2026-12-13T21:01:00.250Z");
  EXPECT_EQ(elements(delivery, "RecordedAtTime"), std::multiset(recorded.begin(), recorded.end()));
  EXPECT_EQ(elements(delivery, "ValidUntilTime"), std::multiset(valid.begin(), valid.end()));
}

}  // namespace
