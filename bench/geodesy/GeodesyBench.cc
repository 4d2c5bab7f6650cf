// Speed of the geodesy: Vincenty's inverse against GeographicLib's on the same pairs, and the
// projection of positions onto a 1,000-vertex city shape. After the table it prints the figures
// that matter, each beside the largest error against GeographicLib on the very inputs timed: ns per
// inverse, the ratio to GeographicLib, and the largest distance and bearing errors of Vincenty's
// inverse; projections per second, the cost of one projection counted in Vincenty inverses of city
// scale, and the largest error of the projected distance against the nearest point of the shape
// found with GeographicLib alone.
#include <benchmark/benchmark.h>

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/GeodesicLine.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchArguments.h"
#include "bench/RunCapture.h"
#include "lib/geodesy/Vincenty.h"
#include "platform/geodesy-binding/GeodesyBinding.h"
#include "platform/geodesy-binding/PackedShape.h"
#include "records/Datum.h"

namespace {

using com::orvik::qrl::pendar::lumo::main::Datum;
using Point = gis::point2d_t<double>;

constexpr int kPairs = 1024;

struct Pair {
  Point a, z;
};

// City scale: both ends within about 20 km of Oslo. Mixed: anywhere on the globe, but not within
// 5 degrees of each other's antipode (the fallback's territory, not the common case).
std::vector<Pair> makePairs(bool city) {
  std::mt19937 rng(city ? 1 : 2);
  std::uniform_real_distribution<double> lat(-85, 85), lon(-180, 180), near(-0.15, 0.15);
  std::vector<Pair> pairs;
  while (pairs.size() < kPairs) {
    Pair p;
    if (city) {
      p = {{59.91 + near(rng), 10.75 + 2 * near(rng)}, {59.91 + near(rng), 10.75 + 2 * near(rng)}};
    } else {
      p = {{lat(rng), lon(rng)}, {lat(rng), lon(rng)}};
      double to_antipode;
      GeographicLib::Geodesic::WGS84().Inverse(p.a.y, p.a.x, -p.z.y, p.z.x + 180, to_antipode);
      if (to_antipode < 555e3) continue;
    }
    pairs.push_back(p);
  }
  return pairs;
}

const std::vector<Pair>& pairs(bool city) {
  static const std::vector<Pair> kCity = makePairs(true), kMixed = makePairs(false);
  return city ? kCity : kMixed;
}

void BM_VincentyInverse(benchmark::State& state) {
  const auto& ps = pairs(state.range(0) == 0);
  for (auto _ : state) {
    for (const Pair& p : ps) {
      benchmark::DoNotOptimize(gis::vincentyInverse(gis::datum_t::WGS_84, p.a, p.z));
    }
  }
  state.SetItemsProcessed(state.iterations() * ps.size());
}
BENCHMARK(BM_VincentyInverse)->ArgName("mixed")->Arg(0)->Arg(1);

void BM_GeographicLibInverse(benchmark::State& state) {
  const auto& ps = pairs(state.range(0) == 0);
  const auto& geod = GeographicLib::Geodesic::WGS84();
  for (auto _ : state) {
    for (const Pair& p : ps) {
      double s12, azi1, azi2;
      geod.Inverse(p.a.y, p.a.x, p.z.y, p.z.x, s12, azi1, azi2);
      benchmark::DoNotOptimize(s12);
      benchmark::DoNotOptimize(azi1);
      benchmark::DoNotOptimize(azi2);
    }
  }
  state.SetItemsProcessed(state.iterations() * ps.size());
}
BENCHMARK(BM_GeographicLibInverse)->ArgName("mixed")->Arg(0)->Arg(1);

struct CityShape {
  FLQ::list<FLQ::uint32> words;
  std::vector<Point> positions;
};

// 1,000 vertices 20 to 120 m apart in a drifting, sometimes turning walk through Oslo (about 70 km
// of road folded into the city); positions up to 60 m off random vertices.
const CityShape& cityShape() {
  static const CityShape kShape = [] {
    const auto& geod = GeographicLib::Geodesic::WGS84();
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> step(20, 120), drift(-15, 15), turn(0, 1),
        azimuth(0, 360), off(0, 60);
    FLQ::list<FLQ::float64> coordinates;
    std::vector<Point> vertices;
    double lat = 59.91, lon = 10.75, heading = 60;
    for (int k = 0; k < 1000; ++k) {
      coordinates.push_back(lat);
      coordinates.push_back(lon);
      vertices.emplace_back(lat, lon);
      heading += turn(rng) < 0.1 ? (turn(rng) < 0.5 ? 90 : -90) : drift(rng);
      geod.Direct(lat, lon, heading, step(rng), lat, lon);
    }
    CityShape shape{GIS::toShape(Datum::Wgs84, coordinates), {}};
    std::uniform_int_distribution<int> vertex(0, 999);
    for (int i = 0; i < kPairs; ++i) {
      const Point& v = vertices[vertex(rng)];
      double plat, plon;
      geod.Direct(v.y, v.x, azimuth(rng), off(rng), plat, plon);
      shape.positions.emplace_back(plat, plon);
    }
    return shape;
  }();
  return kShape;
}

struct Projection {
  double distance, offset, latitude, longitude;
  FLQ::uint64 seqnum;
};

void BM_ProjectOntoCityShape(benchmark::State& state) {
  const CityShape& shape = cityShape();
  Projection out{};
  for (auto _ : state) {
    for (const Point& p : shape.positions) {
      GIS::projPointToShapeVincentyOffset(shape.words, p.y, p.x, out);
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(state.iterations() * shape.positions.size());
}
BENCHMARK(BM_ProjectOntoCityShape);

struct InverseErrors {
  double distance_m = 0;   // largest |s12 - GeographicLib's s12|
  double bearing_deg = 0;  // largest difference of the initial or final bearing, either way round
  int unconverged = 0;     // pairs Vincenty gave NaN for
};

double bearingDifference(double bearing, double azimuth) {
  const double d = std::fabs(std::fmod(bearing - azimuth + 720, 360));
  return std::min(d, 360 - d);
}

InverseErrors inverseErrors(bool city) {
  const auto& geod = GeographicLib::Geodesic::WGS84();
  InverseErrors e;
  for (const Pair& p : pairs(city)) {
    const auto [s12, bearings] = gis::vincentyInverse(gis::datum_t::WGS_84, p.a, p.z);
    if (std::isnan(s12)) {
      ++e.unconverged;
      continue;
    }
    double ref, azi1, azi2;
    geod.Inverse(p.a.y, p.a.x, p.z.y, p.z.x, ref, azi1, azi2);
    e.distance_m = std::max(e.distance_m, std::fabs(s12 - ref));
    e.bearing_deg = std::max({e.bearing_deg, bearingDifference(bearings.first, azi1),
                              bearingDifference(bearings.second, azi2)});
  }
  return e;
}

// The distance from p to the nearest point of the shape's decoded vertices and the geodesics
// between them, by GeographicLib alone. A segment can hold a point nearer than the nearest vertex
// only if one of its ends lies within that vertex distance plus the segment's length; those are
// searched along their geodesic by golden section (short segments: one minimum).
double nearestOnShape(const std::vector<Point>& vertices, const Point& p) {
  const auto& geod = GeographicLib::Geodesic::WGS84();
  std::vector<double> to_vertex(vertices.size());
  for (std::size_t k = 0; k < vertices.size(); ++k) {
    geod.Inverse(p.y, p.x, vertices[k].y, vertices[k].x, to_vertex[k]);
  }
  const double nearest_vertex = *std::min_element(to_vertex.begin(), to_vertex.end());
  double best = nearest_vertex;
  for (std::size_t k = 0; k + 1 < vertices.size(); ++k) {
    const GeographicLib::GeodesicLine line =
        geod.InverseLine(vertices[k].y, vertices[k].x, vertices[k + 1].y, vertices[k + 1].x);
    if (std::min(to_vertex[k], to_vertex[k + 1]) > nearest_vertex + line.Distance()) continue;
    auto distance_at = [&](double s) {
      double lat, lon, d;
      line.Position(s, lat, lon);
      geod.Inverse(p.y, p.x, lat, lon, d);
      return d;
    };
    const double ratio = (std::sqrt(5.0) - 1) / 2;
    double lo = 0, hi = line.Distance();
    while (hi - lo > 1e-6) {
      const double m1 = hi - ratio * (hi - lo), m2 = lo + ratio * (hi - lo);
      if (distance_at(m1) < distance_at(m2)) {
        hi = m2;
      } else {
        lo = m1;
      }
    }
    best = std::min(best, distance_at((lo + hi) / 2));
  }
  return best;
}

// Largest |projected distance - GeographicLib's nearest distance| over the timed positions.
double projectionError() {
  const CityShape& shape = cityShape();
  const GIS::PackedShape packed(shape.words);
  std::vector<Point> vertices;
  for (std::size_t k = 0; k < packed.vertexCount(); ++k) vertices.push_back(packed.vertex(k));
  double worst = 0;
  for (const Point& p : shape.positions) {
    Projection out{};
    GIS::projPointToShapeVincentyOffset(shape.words, p.y, p.x, out);
    worst = std::max(worst, std::fabs(out.distance - nearestOnShape(vertices, p)));
  }
  return worst;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  lumobench::BenchArguments(argc, argv, lumobench::googleBenchmarkUsage("bench-geodesy"), 0);
  lumobench::RunCapture capture;
  benchmark::RunSpecifiedBenchmarks(&capture);
  auto ns = [&](const std::string& name) { return capture.nsPerItem(name); };
  std::printf(
      "\nSummary (largest errors against GeographicLib on the pairs and positions timed)\n");
  for (const char* scale : {"0", "1"}) {
    const double ours = ns(std::string("BM_VincentyInverse/mixed:") + scale);
    const double theirs = ns(std::string("BM_GeographicLibInverse/mixed:") + scale);
    const InverseErrors e = inverseErrors(*scale == '0');
    std::printf(
        "  %-24s vincentyInverse %7.1f ns, GeographicLib Inverse %7.1f ns, ratio %.2f; largest "
        "error %.3g mm, %.3g arc-seconds, %d unconverged\n",
        *scale == '0' ? "city-scale pairs:" : "pairs across the globe:", ours, theirs,
        ours / theirs, e.distance_m * 1e3, e.bearing_deg * 3600, e.unconverged);
  }
  const double projection = ns("BM_ProjectOntoCityShape");
  std::printf(
      "  projection onto a 1,000-vertex city shape: %.0f ns, %.0f positions per second, "
      "cost %.1f city-scale Vincenty inverses; largest distance error %.3g mm\n",
      projection, 1e9 / projection, projection / ns("BM_VincentyInverse/mixed:0"),
      projectionError() * 1e3);
  benchmark::Shutdown();
  return 0;
}
