// Shapes that run by one place more than once, drawn at random lengths and stop spacing from a
// seed, and a bus driven over them second by second as buses drive: it speeds up and brakes,
// dwells at stops, stands, crawls through a jam, lays over, leaves the route on a detour and turns
// back short. Metres east and north of (60.17, 24.90) in a local plane; offsets are metres along
// the shape, times seconds.
#pragma once

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "operators/vehicle/vehicle-projection/tests/SyntheticRoute.h"

namespace siriHandler::testing {

struct Xy {
  double x = 0, y = 0;  // metres east, north
};

inline Xy xyOf(std::pair<double, double> lat_lon) {
  constexpr double kLat0 = 60.17, kLon0 = 24.90;
  return {
      (lat_lon.second - kLon0) * SyntheticRoute::kMetresPerDegree * std::cos(kLat0 * M_PI / 180),
      (lat_lon.first - kLat0) * SyntheticRoute::kMetresPerDegree};
}

inline std::pair<double, double> latLonOf(Xy p) {
  constexpr double kLat0 = 60.17, kLon0 = 24.90;
  return {kLat0 + p.y / SyntheticRoute::kMetresPerDegree,
          kLon0 + p.x / (SyntheticRoute::kMetresPerDegree * std::cos(kLat0 * M_PI / 180))};
}

inline double apart(Xy a, Xy b) { return std::hypot(a.x - b.x, a.y - b.y); }

struct PassShape {
  std::string name;
  SyntheticRoute route;
  bool closed = false;  // ends where it starts
  // Where the bus stands a while: near a turn, at a crossing.
  std::vector<double> stands;
  // Same-street turns, as the offsets where the street's first side ends and its other begins.
  std::vector<std::pair<double, double>> turns;
  // Out and back: the outbound stem ends at out_end, the return stem starts at back_from (-1:
  // the shape has no stem to turn back on).
  double out_end = -1, back_from = -1;
  // A stretch of a later pass over a place passed before.
  double later_from = 0, later_to = 0;

  Xy at(double offset) const { return xyOf(route.positionAt(offset)); }
  double length() const { return route.length(); }
  // Unit vector along the shape at `offset`.
  Xy heading(double offset) const {
    const double back = std::clamp(offset - 1, 0.0, length() - 2);
    const Xy a = at(back), b = at(back + 2);
    const double n = std::max(apart(a, b), 1e-9);
    return {(b.x - a.x) / n, (b.y - a.y) / n};
  }
  // The offset of the return stem nearest to `offset` of the outbound one.
  double returnOf(double offset) const {
    double best = back_from, least = 1e18;
    for (double u = back_from; u <= length(); u += 2) {
      const double d = apart(at(u), at(offset));
      if (d < least) least = d, best = u;
    }
    return best;
  }
};

// The ten kinds of shape, each drawn from `seed`: out and back over the same points, out and
// back on two carriageways 10-25 m apart, a loop through its start, a lollipop, a figure-eight,
// a stop called twice, one that ends on the stretch it called at first, a stretch run twice the
// same way, a terminal loop around a block, and a long line without a second pass. Stops every 4-10
// vertices (vertices at most 50 m apart).
inline std::vector<PassShape> passShapes(unsigned seed) {
  std::mt19937 random(seed);
  auto uniform = [&](double a, double b) {
    return std::uniform_real_distribution<double>(a, b)(random);
  };
  auto every = [&] {
    return static_cast<std::size_t>(std::uniform_int_distribution<int>(4, 10)(random));
  };
  auto round10 = [](double v) { return std::round(v / 10) * 10; };
  std::vector<PassShape> out;
  auto add = [&](const char* name, FLQ::int64 id, std::vector<std::pair<double, double>> corners) {
    PassShape s;
    s.name = name;
    s.route = makeCornerRoute(std::string("SC") + std::to_string(id), id, corners, every());
    out.push_back(std::move(s));
    return &out.back();
  };
  {
    const double a = round10(uniform(2000, 4000));
    PassShape* s = add("out and back, same points", 1, {{0, 0}, {a, 0}, {0, 0}});
    s->closed = true;
    s->stands = {a - 100, 1.6 * a};
    s->turns = {{a, a}};
    s->out_end = s->back_from = a;
    s->later_from = a + 200, s->later_to = 2 * a - 300;
  }
  {
    const double a = round10(uniform(2000, 4000)), w = std::round(uniform(10, 25));
    PassShape* s = add("out and back, two carriageways", 2, {{0, 0}, {a, 0}, {a, w}, {0, w}});
    s->closed = true;
    s->stands = {a - 100, 1.6 * a + w};
    s->turns = {{a, a + w}};
    s->out_end = a, s->back_from = a + w;
    s->later_from = a + w + 200, s->later_to = 2 * a + w - 300;
  }
  {
    const double b = round10(uniform(1000, 1800));
    PassShape* s = add("loop through its start", 3, {{0, 0}, {b, 0}, {b, b}, {0, b}, {0, 0}});
    s->closed = true;
    s->stands = {b - 60, 3 * b};
    s->later_from = 3 * b, s->later_to = 4 * b - 200;
  }
  {
    const double stem = round10(uniform(600, 1500)), c = round10(uniform(800, 1200));
    PassShape* s =
        add("lollipop", 4,
            {{0, 0}, {stem, 0}, {stem + c, 0}, {stem + c, c}, {stem, c}, {stem, 0}, {0, 0}});
    s->closed = true;
    s->stands = {stem - 20, stem + 4 * c + 20};
    s->out_end = stem, s->back_from = stem + 4 * c;
    s->later_from = stem + 4 * c + 100, s->later_to = 2 * stem + 4 * c - 200;
  }
  {
    const double k = round10(uniform(1500, 2500));
    PassShape* s = add("figure-eight", 5, {{0, 0}, {k, k}, {k, 0}, {0, k}, {0, 2 * k}});
    const double d = k * std::sqrt(2.0);
    s->stands = {d / 2, 1.5 * d + k};
    s->later_from = 1.5 * d + k - 100, s->later_to = 2 * d + k;
  }
  {
    const double a = round10(uniform(1500, 2500)), h = round10(uniform(500, 1000));
    PassShape* s = add("stop called twice", 6,
                       {{0, 0}, {a, 0}, {a, h}, {a / 2, h}, {a / 2, 0}, {a + 1500, 0}});
    s->stands = {0.75 * a, 1.5 * a + 2 * h + a / 4};
    s->later_from = 1.5 * a + 2 * h, s->later_to = 2 * a + 2 * h;
  }
  {
    // Round a block back onto the stretch it called at first, ending there.
    const double a = round10(uniform(1500, 2500)), h = round10(uniform(500, 1000));
    const double e = round10(uniform(300, 700));
    PassShape* s = add("ending where it called before", 10,
                       {{0, 0}, {a, 0}, {a, h}, {a / 2, h}, {a / 2, 0}, {a / 2 + e, 0}});
    s->stands = {a / 2 + e / 2, 1.5 * a + 2 * h + e / 2};
    s->later_from = 1.5 * a + 2 * h + 50, s->later_to = 1.5 * a + 2 * h + e - 60;
  }
  {
    const double a = round10(uniform(1500, 2500));
    PassShape* s = add("stretch run twice", 7, {{0, 0}, {a, 0}, {0, 0}, {a, 0}, {a, 1000}});
    s->stands = {a - 100, 2.6 * a};
    s->turns = {{a, a}, {2 * a, 2 * a}};
    s->later_from = 2 * a + 200, s->later_to = 3 * a - 200;
  }
  {
    const double a = round10(uniform(1500, 2500)), c = round10(uniform(150, 300));
    PassShape* s = add("terminal loop around a block", 8,
                       {{0, 0}, {a, 0}, {a, -c}, {a + c, -c}, {a + c, 0}, {a, 0}, {0, 0}});
    s->closed = true;
    s->stands = {a - 20, a + 4 * c + 100};
    s->out_end = a, s->back_from = a + 4 * c;
    s->later_from = a + 4 * c + 100, s->later_to = 2 * a + 4 * c - 200;
  }
  {
    const double a = round10(uniform(3000, 5000));
    PassShape* s = add("long line", 9, {{0, 0}, {a, 0}, {a, 2000}});
    s->stands = {a / 2};
    s->later_from = a / 2, s->later_to = a;
  }
  return out;
}

// One second of a bus: where it is and under which journey it reports.
struct BusSecond {
  double offset;      // along the shape; off the route, where the bus left it
  double until = -1;  // off the route: where it will rejoin (the truth lies between)
  Xy off;             // off the route: metres from the shape's point at `offset`
  int journey = 1;    // the journey named: 1, 2, ...
  bool standing = false;
};

// A bus's seconds, built leg by leg.
class BusDrive {
 public:
  BusDrive(const PassShape& shape, std::mt19937& random) : shape_(shape), random_(random) {}

  // Drives to `to` (ahead): speeds up at 1 m/s² to 11 m/s, brakes at 1.2 m/s² for each halt,
  // dwells 20-60 s at each stop on the way and `stand_s` at each offset of `stands`; within
  // [crawl_from, crawl_to] no faster than `crawl_mps`.
  void drive(double to, const std::vector<double>& stands = {}, double stand_s = 0,
             double crawl_from = -1, double crawl_to = -1, double crawl_mps = 0) {
    std::map<double, double> halts;
    std::uniform_real_distribution<double> dwell(20, 60);
    for (const auto& stop : shape_.route.stops.location) {
      if (stop.offset > at_ + 1 && stop.offset < to - 1) halts[stop.offset] = dwell(random_);
    }
    for (double s : stands) {
      if (s > at_ + 1 && s < to - 1) halts[s] = stand_s;
    }
    halts[to] = 0;
    double v = 0;
    while (at_ < to) {
      const auto next = halts.upper_bound(at_);
      const double remaining = next->first - at_;
      v = remaining <= v * v / 2.4 + v ? std::max(v - 1.2, 1.0) : std::min(v + 1.0, 11.0);
      if (at_ >= crawl_from && at_ < crawl_to) v = std::min(v, crawl_mps);
      const double s = std::min(at_ + v, next->first);
      push(s, false);
      if (s == next->first) {
        v = 0;
        stand(static_cast<int>(next->second));
      }
    }
  }
  void stand(int seconds) {
    for (int k = 0; k < seconds; ++k) push(at_, true);
  }
  // Turns back to the return stem at the place `offset` of the outbound one.
  void turnBack(double to) { at_ = to; }
  // Starts the next journey at the shape's start.
  void restartAt(double offset) { at_ = offset; }
  void name(int journey) { journey_ = journey; }
  // Leaves the route at the current offset `across_m` to the left (negative: right), drives
  // parallel to it to `rejoin` and comes back, in `seconds`.
  void detour(double across_m, double rejoin, int seconds) {
    const double from = at_;
    const Xy a = shape_.at(from), b = shape_.at(rejoin);
    const Xy ha = shape_.heading(from), hb = shape_.heading(rejoin);
    const Xy p1{a.x - ha.y * across_m, a.y + ha.x * across_m};
    const Xy p2{b.x - hb.y * across_m, b.y + hb.x * across_m};
    const std::vector<Xy> path = {a, p1, p2, b};
    double total = 0;
    for (std::size_t k = 1; k < path.size(); ++k) total += apart(path[k - 1], path[k]);
    for (int t = 1; t < seconds; ++t) {
      double along = total * t / seconds;
      std::size_t k = 1;
      while (k + 1 < path.size() && along > apart(path[k - 1], path[k])) {
        along -= apart(path[k - 1], path[k]);
        ++k;
      }
      const double f = along / std::max(apart(path[k - 1], path[k]), 1e-9);
      const Xy p{path[k - 1].x + f * (path[k].x - path[k - 1].x),
                 path[k - 1].y + f * (path[k].y - path[k - 1].y)};
      seconds_.push_back({from, rejoin, {p.x - a.x, p.y - a.y}, journey_, false});
    }
    at_ = rejoin;
    push(at_, false);
  }

  double at() const { return at_; }
  const std::vector<BusSecond>& seconds() const { return seconds_; }
  std::vector<BusSecond>& seconds() { return seconds_; }

 private:
  void push(double offset, bool standing) {
    at_ = offset;
    seconds_.push_back({offset, -1, {}, journey_, standing});
  }

  const PassShape& shape_;
  std::mt19937& random_;
  std::vector<BusSecond> seconds_;
  double at_ = 0;
  int journey_ = 1;
};

}  // namespace siriHandler::testing
