// Projection in two stages, so that a long shape costs a few geodesic solutions per position:
//
// 1. Pruning. Every vertex goes into a local plane around the position (equirectangular, scaled
//    by the ellipsoid's radii of curvature there), straight from its fixed-point words. The plane
//    departs from the ellipsoid by a relative error that grows with the distance from the position
//    (about d / R (1 + |tan lat|)), and a segment's geodesic bulges from its chord by less than
//    that; a slack covering both makes [planar - slack, planar + slack] bracket a segment's
//    geodesic distance. A first sweep finds the nearest vertex, whose upper bound rules out every
//    segment whose bounding box lies too far away; only the few segments left get their planar
//    distance, and of those only segments whose lower bound does not exceed the smallest upper
//    bound can hold the nearest point.
// 2. Refinement, nearest candidate first, until the next lower bound exceeds the best distance
//    found: on the segment's geodesic, the foot of the position is where the bearing to it is
//    perpendicular to the geodesic. Starting from the planar foot, walk along the geodesic
//    (Vincenty direct from the segment's start) by the spherical along-track distance of the
//    position seen from the current point, until the correction is below 0.1 mm; it usually takes
//    one step.
// 3. Passes, only when asked for and the nearest point lies within the radius: a second planar
//    sweep keeps the segments whose lower bound lies within the radius, joined into one pass where
//    consecutive segments share a vertex within it. With two passes or more, each pass but the
//    nearest point's is refined as in stage 2 over its own segments.
#include "platform/geodesy-binding/ShapeProjector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/geodesy-binding/Inverse.h"

namespace GIS {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.141592653589793;
constexpr double kConverged = 1e-4;  // metres
constexpr double kSnap = 1e-3;       // metres
constexpr std::size_t kBlock = 16;   // segments per bounding box of the pruning
constexpr int kMaxSteps = 20;
// Slack beyond the modelled terms, for rounding in the plane. Vertex rounding needs none: both
// stages read the same decoded vertices.
constexpr double kBaseSlack = 0.05;  // metres

struct Candidate {
  double lower;   // lower bound of the geodesic distance, metres
  double t;       // planar foot on the segment, 0 at its start and 1 at its end
  std::size_t k;  // segment
};

struct Refined {
  double distance;
  double along;  // metres from the segment's start
  gis::point2d_t<double> point;
  int end;  // -1 at the segment's start vertex, 1 at its end vertex, 0 between
};

Refined refine(const PackedShape& shape, std::size_t k, double t, const gis::point2d_t<double>& p) {
  const gis::datum_t& datum = shape.ellipsoid();
  const gis::point2d_t<double> start = shape.vertex(k), end = shape.vertex(k + 1);
  // The packed offsets give the length only to float precision (0.1 m at 1,000 km).
  const auto segment = detail::solveInverse(datum, start, end);
  const double length = segment.first;
  if (!(length > 0)) return {detail::solveInverse(datum, start, p).first, 0, start, -1};
  const double bearing0 = segment.second.first;

  // Within a millimetre of a vertex the foot is the vertex itself, so that a vertex projects
  // exactly onto itself and its packed offset.
  auto snap = [&](double s) {
    if (s < kSnap) return 0.0;
    if (s > length - kSnap) return length;
    return s;
  };
  double s = snap(std::clamp(t, 0.0, 1.0) * length);
  Refined best{};
  for (int step = 0; step < kMaxSteps; ++step) {
    gis::point2d_t<double> here = start;
    double bearing_here = bearing0;
    if (s >= length) {
      here = end;
      bearing_here = segment.second.second;
    } else if (s > 0) {
      const auto direct = gis::vincentyDirect(datum, start, bearing0, s);
      here = direct.first;
      bearing_here = direct.second;
    }
    const auto inverse = detail::solveInverse(datum, here, p);
    best = {inverse.first, s, here, s <= 0 ? -1 : s >= length ? 1 : 0};
    if (inverse.first == 0) break;
    const double angle = (inverse.second.first - bearing_here) * kPi / 180;
    const double sigma = inverse.first / datum.m;
    const double correction =
        datum.m * std::atan2(std::sin(sigma) * std::cos(angle), std::cos(sigma));
    const double next = snap(std::clamp(s + correction, 0.0, length));
    if (std::fabs(next - s) < kConverged) break;
    s = next;
  }
  return best;
}

// Stage 1a: every vertex in the local plane around the position, with the bounding box of each
// block of kBlock segments, the nearest vertex and the longest segment.
class Plane {
 public:
  Plane(const PackedShape& shape, double latitude, double longitude);

  // A bound of |geodesic - planar| for a point or a segment lying within `far` metres.
  double slack(double far) const {
    return kBaseSlack + (far * distortion_ + 10 * (far / a_) * (far / a_)) * far;
  }
  // How far a segment's box may lie and still hold a point within `bound` metres of the position;
  // infinite where the slack grows faster than the distance (far away, or near a pole).
  double reach(double bound) const;
  // Calls visit(k, planar distance, slack, planar foot t) for every segment whose box lies within
  // `reach`, in shape order.
  template <class Visit>
  void segmentsWithin(double reach, Visit visit) const;
  // Planar distance of vertex k from the position, metres.
  double vertexDistance(std::size_t k) const {
    return std::hypot(plane_[2 * k], plane_[2 * k + 1]);
  }
  double nearestVertex() const { return std::sqrt(nearest_sq_); }

 private:
  struct Box {
    double min_x, max_x, min_y, max_y;
  };
  static double boxDistanceSq(const Box& b) {
    const double dx = std::max(b.min_x, 0.0) + std::max(-b.max_x, 0.0);
    const double dy = std::max(b.min_y, 0.0) + std::max(-b.max_y, 0.0);
    return dx * dx + dy * dy;
  }

  std::size_t n_;
  double a_;
  double distortion_;
  std::vector<double> plane_;
  std::vector<Box> blocks_;
  double nearest_sq_ = std::numeric_limits<double>::infinity();
  double longest_ = 0;
};

Plane::Plane(const PackedShape& shape, double latitude, double longitude)
    : n_(shape.vertexCount()),
      a_(shape.ellipsoid().a),
      plane_(2 * n_),
      blocks_((n_ - 2) / kBlock + 1) {
  const gis::datum_t& datum = shape.ellipsoid();
  // Metres per fixed-point unit, origin at the position.
  const double phi = latitude * kPi / 180;
  const double unit_y = datum.meridionalRadius(latitude) * PackedShape::kLatitudeUnit * kPi / 180;
  const double unit_x =
      datum.normalRadius(latitude) * std::cos(phi) * PackedShape::kLongitudeUnit * kPi / 180;
  // Differences in fixed-point units, without branches: a longitude difference taken modulo 2^32
  // as a signed 32-bit number wraps across the antimeridian (2^32 units are 360 degrees to within
  // one unit, so a wrapped difference is off by at most 9 mm, well inside kBaseSlack).
  const double origin_y = (latitude + 90) / PackedShape::kLatitudeUnit;
  const double origin_x = (longitude + 180) / PackedShape::kLongitudeUnit;
  const std::int64_t origin_y_units = static_cast<std::int64_t>(std::floor(origin_y));
  const FLQ::uint32 origin_x_units = static_cast<FLQ::uint32>(std::floor(origin_x));
  const double origin_y_rest = origin_y - std::floor(origin_y);
  const double origin_x_rest = origin_x - std::floor(origin_x);
  // The plane's relative error per metre of distance from the position; near a pole it explodes
  // and every segment stays a candidate, which is slow but right.
  distortion_ = 2 * (1 + std::fabs(std::tan(phi))) / datum.a;

  double longest_sq = 0;
  double prev_x = 0, prev_y = 0;
  Box box{};
  for (std::size_t k = 0; k < n_; ++k) {
    const auto dx = static_cast<std::int32_t>(shape.xWord(k) - origin_x_units);
    const std::int64_t dy = static_cast<std::int64_t>(shape.yWord(k)) - origin_y_units;
    const double x = (dx - origin_x_rest) * unit_x, y = (dy - origin_y_rest) * unit_y;
    plane_[2 * k] = x;
    plane_[2 * k + 1] = y;
    nearest_sq_ = std::min(nearest_sq_, x * x + y * y);
    if (k > 0) {
      longest_sq = std::max(longest_sq, (x - prev_x) * (x - prev_x) + (y - prev_y) * (y - prev_y));
      box = {std::min(box.min_x, x), std::max(box.max_x, x), std::min(box.min_y, y),
             std::max(box.max_y, y)};
    }
    // Vertex k ends the last segment of the block before it and starts the next block.
    if (k % kBlock == 0) {
      if (k > 0) blocks_[k / kBlock - 1] = box;
      box = {x, x, y, y};
    }
    prev_x = x;
    prev_y = y;
  }
  if ((n_ - 1) % kBlock != 0) blocks_.back() = box;
  longest_ = std::sqrt(longest_sq);
}

double Plane::reach(double bound) const {
  // Solved by fixed-point iteration.
  const double upper = bound + slack(bound);
  double reach = upper;
  for (int i = 0; i < 4; ++i) reach = upper + slack(reach + longest_);
  if (!((reach + longest_) * distortion_ < 0.25)) return std::numeric_limits<double>::infinity();
  return reach;
}

template <class Visit>
void Plane::segmentsWithin(double reach, Visit visit) const {
  const double reach_sq = reach * reach;
  for (std::size_t b = 0; b < blocks_.size(); ++b) {
    if (boxDistanceSq(blocks_[b]) > reach_sq) continue;
    const std::size_t last = std::min(n_ - 1, (b + 1) * kBlock);
    for (std::size_t k = b * kBlock; k < last; ++k) {
      const double ax = plane_[2 * k], ay = plane_[2 * k + 1];
      const double bx = plane_[2 * k + 2], by = plane_[2 * k + 3];
      const Box segment_box{std::min(ax, bx), std::max(ax, bx), std::min(ay, by), std::max(ay, by)};
      if (boxDistanceSq(segment_box) > reach_sq) continue;
      const double ex = bx - ax, ey = by - ay;
      const double len_sq = ex * ex + ey * ey;
      const double t = len_sq > 0 ? std::clamp(-(ax * ex + ay * ey) / len_sq, 0.0, 1.0) : 0.0;
      const double fx = ax + t * ex, fy = ay + t * ey;
      const double d = std::sqrt(fx * fx + fy * fy);
      const double sl = slack(std::sqrt(std::max(ax * ax + ay * ay, bx * bx + by * by)));
      visit(k, d, sl, t);
    }
  }
}

// Stage 2 over `candidates`: the nearest refined point, the earlier segment on a tie.
ShapePoint nearestOf(const PackedShape& shape, std::vector<Candidate>& candidates,
                     const gis::point2d_t<double>& p) {
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.lower < b.lower || (a.lower == b.lower && a.k < b.k);
  });
  ShapePoint result{kNaN, kNaN, kNaN, kNaN, 0};
  double best = std::numeric_limits<double>::infinity();
  for (const Candidate& c : candidates) {
    if (c.lower > best) break;
    const Refined r = refine(shape, c.k, c.t, p);
    if (r.distance < best || (r.distance == best && c.k < result.seqnum)) {
      best = r.distance;
      const double start = shape.offset(c.k), end = shape.offset(c.k + 1);
      const double offset = r.end < 0 ? start : r.end > 0 ? end : std::min(start + r.along, end);
      result = {r.distance, offset, r.point.y, r.point.x, c.k};
    }
  }
  return result;
}

ShapePoint nearestPoint(const PackedShape& shape, const Plane& plane,
                        const gis::point2d_t<double>& p) {
  // 1b. A segment whose box lies beyond the reach of the nearest vertex's upper bound cannot hold
  // the nearest point; of the others, only segments whose lower bound does not exceed the smallest
  // upper bound can.
  std::vector<Candidate> candidates;
  double best_upper = std::numeric_limits<double>::infinity();
  plane.segmentsWithin(plane.reach(plane.nearestVertex()),
                       [&](std::size_t k, double d, double sl, double t) {
                         candidates.push_back({d - sl, t, k});
                         best_upper = std::min(best_upper, d + sl);
                       });
  std::erase_if(candidates, [&](const Candidate& c) { return !(c.lower <= best_upper); });
  return nearestOf(shape, candidates, p);
}

}  // namespace

ShapePoint projectOntoShape(const PackedShape& shape, double latitude, double longitude) {
  std::vector<ShapePoint> passes;
  return projectOntoShapePasses(shape, latitude, longitude, -1, passes);
}

// A position near one stretch of the shape costs one planar sweep of the blocks near it more than
// projectOntoShape, with no allocation; only a second pass costs geodesic solutions.
ShapePoint projectOntoShapePasses(const PackedShape& shape, double latitude, double longitude,
                                  double radius_m, std::vector<ShapePoint>& passes,
                                  std::size_t most) {
  passes.clear();
  const std::size_t n = shape.vertexCount();
  if (n == 0 || !(std::fabs(latitude) <= 90 && std::fabs(longitude) <= 180)) {
    return {kNaN, kNaN, kNaN, kNaN, 0};
  }
  const gis::datum_t& datum = shape.ellipsoid();
  const gis::point2d_t<double> p(latitude, longitude);
  if (n == 1) {
    const gis::point2d_t<double> v = shape.vertex(0);
    return {detail::solveInverse(datum, p, v).first, 0, v.y, v.x, 0};
  }
  const Plane plane(shape, latitude, longitude);
  const ShapePoint nearest = nearestPoint(shape, plane, p);
  if (!(nearest.distance < radius_m)) return nearest;

  // Counted first, without storing anything: most positions lie near one pass only.
  const double reach = plane.reach(radius_m);
  auto joins = [&](std::size_t previous, std::size_t k) {
    return previous + 1 == k &&
           plane.vertexDistance(k) - plane.slack(plane.vertexDistance(k)) < radius_m;
  };
  // Within one stretch, a shape that turns back near the position (a U-turn, a loop's tip) runs
  // by it twice: where the distance falls again by a tenth of the radius after rising as much, a
  // new pass begins. The distance along a stretch: at each joining vertex, then the nearest of the
  // next segment.
  struct TurnBack {
    double rise, low = 0, high = 0;
    void pass(double d) {
      if (d < low)
        low = high = d;
      else
        high = std::max(high, d);
    }
    bool next(double vertex, double d) {
      pass(vertex);
      if (high - low >= rise && high - d >= rise) {
        low = high = d;
        return true;
      }
      pass(d);
      return false;
    }
    void reset(double d) { low = high = d; }
  };
  TurnBack turn{radius_m / 10};
  // Whether segment k, at distance d, begins a pass after `previous`, the segment before it in
  // the sweep (none for the first).
  auto begins = [&](bool first, std::size_t previous, std::size_t k, double d) {
    if (first || !joins(previous, k)) {
      turn.reset(d);
      return true;
    }
    return turn.next(plane.vertexDistance(k), d);
  };
  std::size_t count = 0, previous = 0;
  plane.segmentsWithin(reach, [&](std::size_t k, double d, double sl, double) {
    if (!(d - sl < radius_m)) return;
    if (begins(count == 0, previous, k, d)) ++count;
    previous = k;
  });
  if (count < 2) return nearest;

  struct Run {
    std::size_t first, last;  // segments
    double lower;             // the least lower bound of its segments
    std::vector<Candidate> candidates;
  };
  std::vector<Run> runs;
  plane.segmentsWithin(reach, [&](std::size_t k, double d, double sl, double t) {
    if (!(d - sl < radius_m)) return;
    if (begins(runs.empty(), runs.empty() ? 0 : runs.back().last, k, d)) {
      runs.push_back({k, k, d - sl, {}});
    }
    Run& run = runs.back();
    run.last = k;
    run.lower = std::min(run.lower, d - sl);
    run.candidates.push_back({d - sl, t, k});
  });
  if (runs.size() < 2) return nearest;
  auto holds_nearest = [&](const Run& run) {
    return run.first <= nearest.seqnum && nearest.seqnum <= run.last;
  };
  if (runs.size() > most) {
    // The nearest few, the nearest point's first, in shape order.
    std::stable_sort(runs.begin(), runs.end(), [&](const Run& a, const Run& b) {
      return holds_nearest(a) > holds_nearest(b) ||
             (holds_nearest(a) == holds_nearest(b) && a.lower < b.lower);
    });
    runs.resize(std::max<std::size_t>(most, 1));
    std::sort(runs.begin(), runs.end(),
              [](const Run& a, const Run& b) { return a.first < b.first; });
  }
  for (Run& run : runs) {
    const ShapePoint point = holds_nearest(run) ? nearest : nearestOf(shape, run.candidates, p);
    if (point.distance < radius_m) passes.push_back(point);
  }
  if (passes.size() < 2) passes.clear();
  return nearest;
}

}  // namespace GIS
