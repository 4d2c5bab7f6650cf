// A walk along the geodesic between two points in equal steps of at most a given length.
//
//   for (curve_iterator_t it(datum_t::WGS_84, from, to, 100); it; ++it) use(it->here);
//
// visits `from`, then every step point, and stops once `here` is the destination (which the loop
// body does not see). The walk always arrives: the last step lands exactly on the destination, a
// walk between identical or nearly identical points arrives on its first step, and near-antipodal
// ends are solved by the bisection inverse where Vincenty's iteration does not converge. One
// iterator belongs to one thread at a time.
#pragma once

#include "lib/geodesy/Datum.h"
#include "lib/geodesy/Point.h"

namespace gis {

class curve_iterator_t {
 public:
  struct pos {
    const datum_t datum;
    const point2d_t<double> destination;
    point2d_t<double> here;
    dec_t distanceToDestination;  // metres
    dec_t bearingHere;            // degrees, initial bearing from here to the destination
    dec_t bearingAtDestination;   // degrees, bearing of arrival at the destination
    double stepLength;            // metres, length of the next step
  };

  // Starts at `from`. Throws std::invalid_argument unless maxLen (metres) is positive (a step of 0
  // or less would never arrive) and both ends are finite.
  curve_iterator_t(const datum_t& datum, const point2d_t<double>& from, const point2d_t<double>& to,
                   dec_t maxLen);

  // Moves one step towards the destination; at the destination nothing changes.
  curve_iterator_t& next();

  bool atDestination() const { return position.here == position.destination; }
  curve_iterator_t& operator++() { return next(); }
  const pos& operator*() const { return position; }
  const pos* operator->() const { return &position; }
  // True while the walk has not arrived.
  explicit operator bool() const { return !atDestination(); }

 private:
  void arrive();

  dec_t maxLength;
  dec_t maxBearingDiff;
  pos position;
};

}  // namespace gis
