// Speed of the geodesy: Vincenty's inverse against GeographicLib's on the same pairs, and the
// projection of positions onto a 1,000-vertex city shape. After the table it prints the figures
// that matter: ns per inverse and the ratio to GeographicLib, projections per second, and the cost
// of one projection counted in Vincenty inverses of city scale.
#include <benchmark/benchmark.h>

#include <GeographicLib/Geodesic.hpp>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "lib/geodesy/Vincenty.h"
#include "platform/geodesy-binding/GeodesyBinding.h"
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

// Keeps ns per item of every run for the summary.
class Capture : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto items = run.counters.find("items_per_second");
      if (items != run.counters.end() && items->second.value > 0) {
        ns_per_item[run.benchmark_name()] = 1e9 / items->second.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> ns_per_item;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Capture capture;
  benchmark::RunSpecifiedBenchmarks(&capture);
  auto ns = [&](const std::string& name) {
    const auto it = capture.ns_per_item.find(name);
    return it == capture.ns_per_item.end() ? NAN : it->second;
  };
  std::printf("\nSummary\n");
  for (const char* scale : {"0", "1"}) {
    const double ours = ns(std::string("BM_VincentyInverse/mixed:") + scale);
    const double theirs = ns(std::string("BM_GeographicLibInverse/mixed:") + scale);
    std::printf("  %-24s vincentyInverse %7.1f ns, GeographicLib Inverse %7.1f ns, ratio %.2f\n",
                *scale == '0' ? "city-scale pairs:" : "pairs across the globe:", ours, theirs,
                ours / theirs);
  }
  const double projection = ns("BM_ProjectOntoCityShape");
  std::printf(
      "  projection onto a 1,000-vertex city shape: %.0f ns, %.0f positions per second, "
      "cost %.1f city-scale Vincenty inverses\n",
      projection, 1e9 / projection, projection / ns("BM_VincentyInverse/mixed:0"));
  benchmark::Shutdown();
  return 0;
}
