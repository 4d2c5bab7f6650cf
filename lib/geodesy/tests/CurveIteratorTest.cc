/*
 * Tests curve_iterator_t, which walks from a start point to a destination in steps of at most a
 * given length and exposes, through `->`, the current point, the step length, the distance still
 * to go and the bearings. Each `++` or `next()` moves one step. The iterator converts to false
 * once it has arrived, and further steps stay on the destination. vincentyInverse is the
 * yardstick: step lengths and remaining distances are measured against it. Bad step lengths and
 * non-finite ends must throw std::invalid_argument.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "lib/geodesy/CurveIterator.h"
#include "lib/geodesy/Vincenty.h"

namespace gis {
namespace {

const datum_t& kWgs = datum_t::WGS_84;

TEST(CurveIterator, CutsTheWalkIntoEqualStepsAndLandsOnTheDestination) {
  const point2d_t<double> from(0, 0), to(0, 0.003);
  curve_iterator_t it(kWgs, from, to, 100);
  EXPECT_NEAR(it->distanceToDestination, 333.96, 0.01);
  // 333.96 m with a 100 m limit needs ceil(333.96 / 100) = 4 steps, and the length is spread
  // evenly over them: 333.96 / 4 = 83.49 m each, not three of 100 m and a short last one.
  EXPECT_NEAR(it->stepLength, 333.96 / 4, 0.01);
  int steps = 0;
  point2d_t<double> previous = it->here;
  while (it) {
    ++it;
    ++steps;
    ASSERT_LE(steps, 4);
    // Every step is one balanced step long, to well within a millimetre.
    EXPECT_NEAR(vincentyInverse(kWgs, previous, it->here).first, 333.96 / 4, 0.01);
    previous = it->here;
  }
  EXPECT_EQ(steps, 4);
  EXPECT_EQ(it->here, to);
  EXPECT_EQ(it->distanceToDestination, 0);
  EXPECT_EQ(it->bearingHere, it->bearingAtDestination);
  // Stepping past the destination must leave the point where it is.
  ++it;
  EXPECT_EQ(it->here, to);
}

TEST(CurveIterator, LongWalkStaysOnTheGeodesic) {
  const point2d_t<double> from(52.37, 4.89), to(40.42, -3.70);
  const double total = vincentyInverse(kWgs, from, to).first;
  curve_iterator_t it(kWgs, from, to, 25e3);
  int steps = 0;
  while (it) {
    it.next();
    ++steps;
    // Distance from start plus distance to go adds up to the whole: the walk stays on the line.
    const double done = vincentyInverse(kWgs, from, it->here).first;
    EXPECT_NEAR(done + it->distanceToDestination, total, 0.01);
  }
  // The step count is ceil(total / 25 km), so only the last step may be shorter.
  EXPECT_EQ(steps, static_cast<int>(std::ceil(total / 25e3)));
}

TEST(CurveIterator, ArrivesBetweenIdenticalOrNearlyIdenticalPoints) {
  const point2d_t<double> p(48.137, 11.575);
  curve_iterator_t same(kWgs, p, p, 10);
  EXPECT_TRUE(same.atDestination());
  EXPECT_FALSE(static_cast<bool>(same));
  ++same;
  EXPECT_EQ(same->here, p);

  struct Case {
    const char* name;
    point2d_t<double> to;
  };
  // Each end lies far closer than the 10 m step, so the walk must take exactly one step and land
  // exactly on it, whatever rounding the distance suffers.
  const Case cases[] = {
      {"one ulp apart", {std::nextafter(p.y, 90.0), p.x}},
      {"1 mm apart", {p.y + 1e-8, p.x}},
      {"4 mm apart", {p.y, p.x + 5e-8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    curve_iterator_t it(kWgs, p, c.to, 10);
    int steps = 0;
    // The bound of 3 keeps a walk that never arrives from looping forever; the check below then
    // fails.
    while (it && steps < 3) {
      ++it;
      ++steps;
    }
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(it->here, c.to);
  }
}

// vincentyInverse reports non-convergence for this pair, yet the iterator must still see a finite
// distance. Ten steps of 2000 km means that distance lies between 18000 and 20000 km.
TEST(CurveIterator, NearAntipodalWalkArrives) {
  const point2d_t<double> from(0, 0), to(0.5, 179.7);
  curve_iterator_t it(kWgs, from, to, 2e6);
  EXPECT_FALSE(std::isnan(it->distanceToDestination));
  int steps = 0;
  while (it && steps < 100) {
    ++it;
    ++steps;
  }
  EXPECT_TRUE(it.atDestination());
  EXPECT_EQ(steps, 10);
}

TEST(CurveIterator, RefusesStepsOfZeroOrLessAndNonFiniteEnds) {
  const point2d_t<double> a(0, 0), b(0, 1);
  EXPECT_THROW(curve_iterator_t(kWgs, a, b, 0), std::invalid_argument);
  EXPECT_THROW(curve_iterator_t(kWgs, a, b, -5), std::invalid_argument);
  EXPECT_THROW(curve_iterator_t(kWgs, a, b, std::nan("")), std::invalid_argument);
  EXPECT_THROW(curve_iterator_t(kWgs, a, {std::nan(""), 1}, 10), std::invalid_argument);
}

}  // namespace
}  // namespace gis
