// Deterministic random draws addressed by a key instead of a sequence: the draw for (seed, day,
// line, journey, purpose, index) is the same whatever else the model draws and in whatever order,
// so the timetable, the true run and the reports of one journey never shift when options that
// concern other journeys change. splitmix64 (Steele, Lea, Flood 2014) mixes the key; normals come
// from Box-Muller. Header-only, stateless, callable from any thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>

namespace lumo::serviceday {

class KeyedRandom {
 public:
  explicit KeyedRandom(std::uint64_t seed) : seed_(seed) {}

  // Uniform in [0, 1).
  double uniform(std::initializer_list<std::uint64_t> key) const {
    std::uint64_t h = mix(seed_ ^ 0x243f6a8885a308d3ULL);
    for (std::uint64_t k : key) h = mix(h ^ mix(k + 0x9e3779b97f4a7c15ULL));
    return static_cast<double>(h >> 11) * 0x1.0p-53;
  }
  double uniform(std::initializer_list<std::uint64_t> key, double low, double high) const {
    return low + (high - low) * uniform(key);
  }
  // Standard normal from the two uniforms of keys (a, b, c, d, 1) and (a, b, c, d, 2).
  double normal(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d) const {
    const double u1 = 1.0 - uniform({a, b, c, d, 1});  // in (0, 1], so the log is finite
    const double u2 = uniform({a, b, c, d, 2});
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * 3.14159265358979323846 * u2);
  }

 private:
  static std::uint64_t mix(std::uint64_t z) {
    z += 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  std::uint64_t seed_;
};

}  // namespace lumo::serviceday
