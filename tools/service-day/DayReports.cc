/*
 * Produces the vehicle reports of a day from the true run. For each journey that is not cancelled,
 * reports start 0 to 10 s after the true departure from the first stop and follow every 10 to 30
 * s. Each report holds the true offset, a position moved by the off-route lateral plus Gaussian
 * noise, and the delay against scheduledTimeAt. A journey's loop ends with the first report at or
 * past its last arrival. The stable sort by time keeps ties in journey order.
 */
#include "tools/service-day/DayReports.h"

#include <algorithm>
#include <cmath>

#include "tools/service-day/KeyedRandom.h"

namespace lumo::serviceday {
namespace {

// Purposes start at 40, above the 10 to 26 used by the draws in DayRun.
enum Draw : std::uint64_t { kFirst = 40, kInterval, kNoiseEast, kNoiseNorth };
// Two axes of 10/√2 m each give √(2·50) = 10 m RMS in the plane.
constexpr double kNoisePerAxisM = 7.0710678118654752;  // 10 m RMS in the plane

// Rounds to whole milliseconds: 12.3456 becomes 12.346.
double wholeMs(double t) { return std::round(t * 1000) / 1000; }

}  // namespace

std::vector<VehicleReport> dayReports(const ServiceCity& city, const DayTimetable& timetable,
                                      const DayRun& run, std::uint64_t seed) {
  const KeyedRandom random(seed);
  // The date key is whole days since the epoch.
  const std::uint64_t day = static_cast<std::uint64_t>(timetable.midnight_s / 86400);
  std::vector<VehicleReport> out;
  for (std::size_t i = 0; i < timetable.journeys.size(); ++i) {
    const PlannedJourney& plan = timetable.journeys[i];
    const TrueJourney& truth = run.journeys[i];
    if (truth.cancelled) continue;
    const ServiceLine& line = city.lines().at(static_cast<std::size_t>(plan.line));
    const std::uint64_t j = journeyKey(timetable, plan);
    const double end = truth.arrival_s.back();
    double t = wholeMs(truth.departure_s.front() + random.uniform({kFirst, day, j}, 0, 10));
    for (std::uint64_t n = 0;; ++n) {
      VehicleReport r;
      r.time_s = t;
      r.journey = i;
      r.offset_m = truth.offsetAt(line, t);
      // The last report, at or past the arrival, counts as at the stop; offsetAt clamps it to the
      // last stop's offset.
      r.at_stop = truth.atStop(t) || t >= end;
      double east = 0, north = 0;
      // The left normal at the offset; the lateral distance and the noise are applied along east
      // and north.
      line.leftNormal(r.offset_m, east, north);
      const double lateral = truth.lateralAt(t);
      r.position =
          displaced(line.at(r.offset_m),
                    lateral * east + kNoisePerAxisM * random.normal(kNoiseEast, day, j, n),
                    lateral * north + kNoisePerAxisM * random.normal(kNoiseNorth, day, j, n));
      r.delay_s = t - scheduledTimeAt(line, plan, r.offset_m);
      out.push_back(r);
      if (t >= end) break;
      t = wholeMs(t + random.uniform({kInterval, day, j, n}, 10, 30));
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const VehicleReport& a, const VehicleReport& b) {
    return a.time_s < b.time_s;
  });
  return out;
}

}  // namespace lumo::serviceday
