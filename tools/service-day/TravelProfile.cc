/*
 * Models traffic as two Gaussian bumps over the time of day, and derives the planner's factor by
 * averaging that curve per band.
 */
#include "tools/service-day/TravelProfile.h"

#include <cmath>

namespace lumo::serviceday {
namespace {

constexpr double kDay = 86400;
// The last band ends at a full day, and ofDay keeps t below it, so every time falls into some
// band.
constexpr double kBandEnds[] = {7 * 3600, 9.5 * 3600, 15.5 * 3600, 18.5 * 3600, kDay};

double bump(double t, double centre, double width) {
  const double z = (t - centre) / width;
  return std::exp(-0.5 * z * z);
}

// Handles negative times, since fmod keeps the sign: -3600 becomes 82800.
double ofDay(double t) { return std::fmod(std::fmod(t, kDay) + kDay, kDay); }

}  // namespace

double congestion(double seconds_of_day, double morning, double evening) {
  const double t = ofDay(seconds_of_day);
  // The morning bump adds up to 0.6 at 07:30 with a 45 min width, and the evening bump up to 0.7
  // at 17:00 with a 55 min width.
  return 1 + 0.6 * morning * bump(t, 7.5 * 3600, 45 * 60) +
         0.7 * evening * bump(t, 17 * 3600, 55 * 60);
}

double plannedCongestion(double seconds_of_day) {
  const double t = ofDay(seconds_of_day);
  double start = 0;
  for (double end : kBandEnds) {
    if (t < end) {
      double sum = 0;
      int n = 0;
      // Samples the midpoint of each minute of the band with the ordinary profile, for example 150
      // samples for 07:00-09:30.
      for (double s = start + 30; s < end; s += 60, ++n) sum += congestion(s);
      return sum / n;
    }
    start = end;
  }
  return 1;
}

}  // namespace lumo::serviceday
