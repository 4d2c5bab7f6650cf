// The city both shape benchmarks run on: 1,000 generated journey patterns with 40 stops each on
// 1,000-vertex bus-like polylines (stops on vertices), and a day of dated journeys on them.
#pragma once

#include <string>
#include <vector>

#include "operators/shape/shape-functions/testing/NetworkGenerator.h"

namespace lumobench {

inline constexpr int kShapeCityPatterns = 1000;

struct ShapeCity {
  com::orvik::qrl::pendar::lumo::main::testing::SyntheticNetwork net;
  // `journeys_per_pattern` of each pattern, patterns interleaved: journey n * patterns + k is
  // "DVJ<n * patterns + k>" on pattern k.
  std::vector<com::orvik::qrl::pendar::lumo::main::DatedVehicleJourney> journeys;
};

inline ShapeCity makeShapeCity(int journeys_per_pattern) {
  namespace gen = com::orvik::qrl::pendar::lumo::main::testing;
  gen::NetworkOptions options;
  options.stops_per_pattern = 40;
  options.vertices_per_pattern = 1000;
  ShapeCity city{gen::SyntheticNetwork::city(kShapeCityPatterns, options), {}};
  for (int n = 0; n < journeys_per_pattern; ++n) {
    for (int k = 0; k < kShapeCityPatterns; ++k) {
      city.journeys.push_back(
          city.net.journey(k, "DVJ" + std::to_string(n * kShapeCityPatterns + k)));
    }
  }
  return city;
}

}  // namespace lumobench
