// Shapes and a brute-force reference projection shared by the binding's tests.
#pragma once

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/GeodesicLine.hpp>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>

#include "lib/geodesy/Datum.h"
#include "platform/geodesy-binding/PackedShape.h"
#include "platform/runtime/List.h"

namespace GIS::testing {

// A bus-like polyline: `n` vertices from `start`, steps of 20 to 120 m, the heading drifting and
// now and then turning sharply.
inline FLQ::list<FLQ::float64> cityShape(std::size_t n, double lat0, double lon0, unsigned seed = 7,
                                         double min_step = 20, double max_step = 120) {
  const auto& geod = GeographicLib::Geodesic::WGS84();
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> step(min_step, max_step), drift(-15, 15), turn(0, 1);
  FLQ::list<FLQ::float64> coordinates;
  double lat = lat0, lon = lon0, heading = 60;
  for (std::size_t k = 0; k < n; ++k) {
    coordinates.push_back(lat);
    coordinates.push_back(lon);
    heading += turn(rng) < 0.1 ? (turn(rng) < 0.5 ? 90 : -90) : drift(rng);
    double lat2, lon2;
    geod.Direct(lat, lon, heading, step(rng), lat2, lon2);
    lat = lat2;
    lon = std::remainder(lon2, 360);
  }
  return coordinates;
}

struct Reference {
  double distance;
  double offset;  // along the shape, from the packed offsets and the geodesic within a segment
  double latitude, longitude;
  std::size_t segment;
};

// Nearest point of the decoded polyline by brute force with GeographicLib: every segment whose
// triangle-inequality bound can beat the best so far is searched by golden section along its
// geodesic (the distance along a short geodesic is unimodal).
inline Reference referenceProjection(const PackedShape& shape, double lat, double lon) {
  const gis::datum_t& d = shape.ellipsoid();
  const GeographicLib::Geodesic geod(d.a, d.f);
  auto distanceTo = [&](double lat2, double lon2) {
    double s;
    geod.Inverse(lat, lon, lat2, lon2, s);
    return s;
  };
  Reference best{std::numeric_limits<double>::infinity(), 0, 0, 0, 0};
  for (std::size_t k = 0; k + 1 < shape.vertexCount(); ++k) {
    const auto a = shape.vertex(k), b = shape.vertex(k + 1);
    // Every point of the segment lies within its length of its start (packed length, 1 m spare).
    const double da = distanceTo(a.y, a.x);
    if (da - (shape.offset(k + 1) - shape.offset(k)) - 1 > best.distance) continue;
    double length, azi1, azi2;
    geod.Inverse(a.y, a.x, b.y, b.x, length, azi1, azi2);
    const double db = distanceTo(b.y, b.x);
    const GeographicLib::GeodesicLine line(geod, a.y, a.x, azi1);
    auto at = [&](double s, double& plat, double& plon) {
      if (s <= 0) {
        plat = a.y, plon = a.x;
      } else if (s >= length) {
        plat = b.y, plon = b.x;
      } else {
        line.Position(s, plat, plon);
      }
      return distanceTo(plat, plon);
    };
    double lo = 0, hi = length, plat, plon;
    const double g = (std::sqrt(5.0) - 1) / 2;
    while (hi - lo > 1e-6) {
      const double m1 = hi - g * (hi - lo), m2 = lo + g * (hi - lo);
      if (at(m1, plat, plon) < at(m2, plat, plon)) {
        hi = m2;
      } else {
        lo = m1;
      }
    }
    double s = (lo + hi) / 2;
    double ds = at(s, plat, plon);
    // The ends themselves, so that a foot beyond the segment lands exactly on its vertex.
    if (da <= ds) s = 0, ds = da, plat = a.y, plon = a.x;
    if (db < ds) s = length, ds = db, plat = b.y, plon = b.x;
    if (ds < best.distance) {
      best = {ds, std::min(double(shape.offset(k)) + s, double(shape.offset(k + 1))), plat, plon,
              k};
    }
  }
  return best;
}

}  // namespace GIS::testing
