// Each step goes along the initial bearing towards the destination for the current step length
// (Vincenty direct), then the bearing and the remaining distance are taken afresh from the inverse
// solution to the destination and the step length is re-balanced, so that rounding never
// accumulates into a missed destination.
#include "lib/geodesy/CurveIterator.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "lib/geodesy/Vincenty.h"

namespace gis {

namespace {

// Closer than this to the destination, a step lands on it.
constexpr dec_t kArrival = 0.005;

std::pair<dec_t, std::pair<dec_t, dec_t>> solveInverse(const datum_t& datum,
                                                       const point2d_t<double>& a,
                                                       const point2d_t<double>& z) {
  auto result = vincentyInverse(datum, a, z);
  if (std::isnan(result.first)) result = vincentyInverseBisection(datum, a, z);
  return result;
}

dec_t balancedStep(dec_t distance, dec_t max_length) {
  return distance / std::ceil(distance / max_length);
}

}  // namespace

curve_iterator_t::curve_iterator_t(const datum_t& datum, const point2d_t<double>& from,
                                   const point2d_t<double>& to, dec_t maxLen)
    : maxLength(maxLen), maxBearingDiff(0), position{datum, to, from, 0, 0, 0, 0} {
  if (!(maxLen > 0)) {
    throw std::invalid_argument("curve_iterator_t: the step length must be positive, not " +
                                std::to_string(maxLen));
  }
  // A NaN end never compares equal to itself, so such a walk could never arrive.
  if (!(std::isfinite(from.y) && std::isfinite(from.x) && std::isfinite(to.y) &&
        std::isfinite(to.x))) {
    throw std::invalid_argument("curve_iterator_t: both ends must be finite coordinates");
  }
  const auto inverse = solveInverse(datum, from, to);
  position.distanceToDestination = inverse.first;
  position.bearingHere = inverse.second.first;
  position.bearingAtDestination = inverse.second.second;
  // Identical points would make this 0 / 0; a walk of no length has nothing to cut.
  position.stepLength = inverse.first > 0 ? balancedStep(inverse.first, maxLength) : 0;
}

void curve_iterator_t::arrive() {
  position.here = position.destination;
  position.distanceToDestination = 0;
  position.bearingHere = position.bearingAtDestination;
}

curve_iterator_t& curve_iterator_t::next() {
  if (atDestination()) return *this;
  if (!(position.distanceToDestination >= kArrival) ||
      position.stepLength > position.distanceToDestination) {
    arrive();
    return *this;
  }
  const point2d_t<double> p =
      vincentyDirect(position.datum, position.here, position.bearingHere, position.stepLength)
          .first;
  const auto rest = solveInverse(position.datum, p, position.destination);
  if (!(rest.first >= kArrival)) {
    arrive();
    return *this;
  }
  position.here = p;
  position.distanceToDestination = rest.first;
  position.bearingHere = rest.second.first;
  position.stepLength = balancedStep(rest.first, maxLength);
  return *this;
}

}  // namespace gis
