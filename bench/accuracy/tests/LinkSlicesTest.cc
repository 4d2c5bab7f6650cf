// The parts of the city a forecast stop speaks for: its link shared or not, and the incident.
#include <gtest/gtest.h>

#include "bench/accuracy/LinkSlices.h"

namespace {

using namespace lumo;

const serviceday::ServiceSimulation& simulation() {
  static const serviceday::ServiceSimulation s([] {
    serviceday::ServiceDayOptions o;
    o.days = 1;
    return o;
  }());
  return s;
}

// The first journey that ran of the pattern `ref`.
const serviceday::PlannedJourney& journeyOf(const std::string& ref) {
  const auto& day = simulation().days()[0];
  for (std::size_t i = 0; i < day.timetable.journeys.size(); ++i) {
    const auto& j = day.timetable.journeys[i];
    if (simulation().city().lines()[j.line].journey_pattern_ref == ref &&
        !day.run.journeys[i].cancelled) {
      return j;
    }
  }
  throw std::logic_error("no journey of " + ref);
}

TEST(LinkSlices, AStopsLinkIsSharedWhenSeveralPatternsRunIt) {
  const accuracy::LinkSlices slices(simulation().city(), simulation().days()[0]);
  const std::string journey = journeyOf("10-O").ref;
  struct Case {
    std::string journey, stop;
    accuracy::LinkKind expected;
  };
  const Case cases[] = {{journey, "A-O1", accuracy::LinkKind::kNone},    // the first stop
                        {journey, "A-O2", accuracy::LinkKind::kShared},  // 10-O and its short turn
                        {journey, "C1-O2", accuracy::LinkKind::kShared},
                        {journey, "D-O2", accuracy::LinkKind::kSingle},
                        {journey, "E-O2", accuracy::LinkKind::kNone},  // not on its pattern
                        {"99-1-1", "C1-O2", accuracy::LinkKind::kNone}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stop);
    EXPECT_EQ(slices.linkOf(c.journey, c.stop), c.expected);
  }
}

TEST(LinkSlices, AForecastGoesThroughTheIncidentWhileItsBusHasYetToLeaveIt) {
  const auto& day = simulation().days()[0];
  const accuracy::LinkSlices slices(simulation().city(), day);
  const serviceday::Incident& incident = day.run.incident;
  // A journey still short of the incident link's end stop a minute into the incident.
  const double at = incident.start_s + 60;
  for (std::size_t i = 0; i < day.timetable.journeys.size(); ++i) {
    const auto& p = simulation().city().lines()[day.timetable.journeys[i].line];
    const auto link = std::find(p.stop_links.begin(), p.stop_links.end(), incident.stop_link);
    const auto& truth = day.run.journeys[i];
    if (link == p.stop_links.end() || truth.cancelled) continue;
    const std::size_t end = static_cast<std::size_t>(link - p.stop_links.begin()) + 1;
    if (truth.departure_s.front() > at || truth.arrival_s[end] <= at) continue;
    const std::string& ref = day.timetable.journeys[i].ref;
    EXPECT_TRUE(slices.throughIncident(ref, p.stop_refs[end], at));
    EXPECT_TRUE(slices.throughIncident(ref, p.stop_refs.back(), at));
    EXPECT_FALSE(slices.throughIncident(ref, p.stop_refs[end - 1], at));  // before it
    EXPECT_FALSE(slices.throughIncident(ref, p.stop_refs[end], incident.start_s - 1));
    EXPECT_FALSE(slices.throughIncident(ref, p.stop_refs[end], incident.start_s + 1200));
    // Once the bus has left the link, its forecasts no longer cross it.
    EXPECT_FALSE(slices.throughIncident(ref, p.stop_refs.back(), truth.arrival_s[end]));
    return;
  }
  FAIL() << "no journey on the incident's link during it";
}

}  // namespace
