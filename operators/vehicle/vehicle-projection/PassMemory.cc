// The tracker. A journey keeps the places along its shape where its bus may be, on a grid of half
// a standard deviation of the GPS noise, each with a cost (a negative log-likelihood in nats,
// relative to the likeliest place). A report moves them by what a bus can do in the time since
// the last report its likeliest place explained, and weighs each by how well the report fits it:
// - a bus stays where it is at no cost, or drives forward, at most max_speed times that time,
//   for kMove plus its distance over kTypicalSpeed_mps times that time, each metre beyond
//   kCruise_mps kBeyondCruise times that (that time at most kSprint_s) unless its way there drove
//   faster; never backward: the reports scatter about where it is, and one behind it is noise, not
//   a way back;
// - a report d metres from a place's point costs (d - kShared noise)^2 / 2 sigma^2 there, at
//   most kOutlier, less for a journey whose reports often stray: one report that fits nothing (a
//   GPS outlier, a detour) moves nothing;
// - sigma is the journey's own: GPS errors are alike in every direction, so how far its reports
//   lie off the street tells how far they stray along it. positionNoise bounds it, for a feed as
//   noisy as the worst, and a report farther off than that is no measure of it; a feed of sharp
//   fixes tells a bus past a turn from one before it sooner;
//   how often its reports stray is learned along each place's likeliest way there: off the street,
//   or a lone report on it the way could not explain (a fix that jumped along the street and back);
// - a bus may be anywhere ahead for kRestart more than its likeliest place (a journey given to a
//   bus somewhere else), or on a later pass at that place for kTurnBack more (a short turn): two
//   reports that agree with one another and with no place of the bus put it there, a single one
//   does not, and the first of them comes right after one the bus's place explained: a bus off its
//   route (a detour) rejoins it by a drive from where it left, not on a later pass its detour
//   crosses; anywhere behind for twice kRestart, after any report;
// - on a shape that ends where it starts, a bus at its end drives on along its start for a
//   second move, landing only beyond twice the noise: it is at its end until it has left; one
//   that stood there at the last report starts first, for kStart more, and gets no farther along
//   the start than a bus can from rest (kStartAccel_mps2), give or take its noise.
// Each place keeps whether its likeliest way stood at the last report and how fast it drove: a
// bus's state of motion as far as the start round the end and a fast drive need it.
// A first report seeds places near every pass, kEarlier nats dearer at the shape's end than at its
// start. The report is shown on its pass nearest the earliest place about as likely as the
// likeliest (one that explains the report before one that takes it for an outlier), or on an
// earlier pass that still explains it (a same-street turn is told by the first report only the
// way back explains).
#include "operators/vehicle/vehicle-projection/PassMemory.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace siriHandler {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kOutlier = 6;
constexpr double kMove = 1.5;
constexpr double kTypicalSpeed_mps = 8;
// A city bus rarely averages more than this between reports: a way that did not may go faster,
// each metre beyond costing kBeyondCruise times as much (a bus far ahead of a slow way's place
// is more likely a detour or a jump of the GPS than a sprint); a way that did may go on at it.
constexpr double kCruise_mps = 15;
constexpr double kBeyondCruise = 3;
// A bus keeps up more than cruising speed for a minute at most: over a longer time each metre
// beyond costs as much as in a minute, so that a drive that would have had to last minutes (to a
// later pass a long detour comes near) is the dearer the longer it would have lasted.
constexpr double kSprint_s = 60;
constexpr double kRestart = 10;
// A bus turns back where it is, onto a later pass at its own place (within the 95 % radius of its
// noise on the ground), more often than it turns up far away: a short turn is told a report sooner.
constexpr double kTurnBack = 8;
// Only a tie-break between passes a first report fits alike: a bus first seen on a later pass
// (a restart without the saved state, a journey named early) is told by its fits the sooner.
constexpr double kEarlier = 1.5;
// A bus that stood at its place at the last report starts before it drives on round the end of a
// closed shape: one report along the start that a standing bus's outlier explains about as well
// keeps it at the terminal, as a bus driving through the terminal is not kept.
constexpr double kStart = 0.5;
// How fast a city bus gets going: from a stand at the terminal it is some 75 m along the start
// ten seconds later, not 150 m, whatever one fix says.
constexpr double kStartAccel_mps2 = 1.5;
// The share of positionNoise by which consecutive fixes of one place err alike.
constexpr double kShared = 0.2;
// An earlier pass at a place within this of the likeliest keeps the bus while it explains the
// report (costs it at most kExplained): a turn is told by a report that only the way back
// explains.
constexpr double kEarlierPassWithin = 2;
constexpr double kExplained = 3;
constexpr double kTie = 0.3;
// A report's weight in its journey's noise: about the last ten count. A report farther off its
// pass than kNoiseCap sigmas counts as that far.
constexpr double kNoiseWeight = 0.1;
constexpr double kNoiseCap = 2;
// A report farther than the noise's 95 % radius from every pass near it strays, and so does one on
// the route that a way took for an outlier when the next report fitted it. At this share of the
// likeliest way's recent reports a report that fits nothing costs kOutlier; where they stray more
// often (a street canyon), ln(share / kStraysNominal) less, down to kLeastOutlier.
constexpr double kStraysNominal = 0.05;
constexpr double kLeastOutlier = kOutlier - 3;
constexpr double kRadiansPerDegree = 3.141592653589793 / 180;
// 95 % of two-dimensional normal errors of standard deviation s per axis lie within this times s.
const double kRadiusPerSigma = std::sqrt(2 * std::log(20.0));

double least(double a, double b) { return std::min(a, b); }

}  // namespace

ShapeProjection projectionOf(const GIS::ShapePoint& p) {
  ShapeProjection s;
  s.distance = p.distance;
  s.offset = p.offset;
  s.latitude = p.latitude;
  s.longitude = p.longitude;
  s.seqnum = p.seqnum;
  return s;
}

PassMemory::PassMemory(const PassSettings& settings)
    : settings_(settings),
      sigma_m_(std::max(settings.noise_m / kRadiusPerSigma, 0.5)),
      report_sigma_m_(sigma_m_),
      report_outlier_(kOutlier),
      report_off_route_(false),
      cell_m_(std::max(sigma_m_ / 2, 1.0)),
      near_m_(sigma_m_ * std::sqrt(2 * kOutlier)) {}

PassMemory::Journey& PassMemory::findOrMake(const VehicleActivity& siri, const JourneyShape& shape,
                                            bool& made) {
  forgetIdle(siri.recordTime.getSeconds());
  FLQ::list<Journey>& journeys = memory_.vehicles[siri.vehicle];
  for (Journey& j : journeys) {
    if (j.datedVehicleJourneyRef == siri.datedVehicleJourneyRef &&
        j.dataFrameRef == siri.dataFrameRef) {
      made = j.shapeId != shape.journeyShapeInJourneyPattern_ID ||
             j.shapeVersion != shape.shapeVersionTime;
      // Offsets on another shape do not compare: the journey starts afresh on this one.
      if (made) j = fresh(siri, shape);
      return j;
    }
  }
  made = true;
  ++memory_.journeys;
  return journeys.emplace_back(fresh(siri, shape));
}

PassMemory::Journey PassMemory::fresh(const VehicleActivity& siri, const JourneyShape& shape) {
  Journey j;
  j.datedVehicleJourneyRef = siri.datedVehicleJourneyRef;
  j.dataFrameRef = siri.dataFrameRef;
  j.shapeId = shape.journeyShapeInJourneyPattern_ID;
  j.shapeVersion = shape.shapeVersionTime;
  return j;
}

GIS::ShapePoint PassMemory::place(const VehicleActivity& siri, const JourneyShape& shape,
                                  const GIS::PackedShape& packed,
                                  std::span<const GIS::ShapePoint> passes) {
  const double now_s = siri.recordTime.getTimeInSeconds();
  const ShapeEnds ends = endsOf(packed);
  const Report report(siri, packed);
  bool made = false;
  Journey& j = findOrMake(siri, shape, made);
  const Before before = made                 ? Before::kNothing
                        : j.fitted >= j.seen ? Before::kExplained
                                             : Before::kUnexplained;
  const PassCell* likeliest = likeliestOf(j);
  // A journey starts as noisy as positionNoise allows.
  if (made) {
    j.spread = sigma_m_ * sigma_m_;
  } else if (now_s >= j.seen) {
    learnNoise(j, likeliest, passes);
  }
  report_sigma_m_ = sigmaOf(j);
  report_outlier_ = outlierOf(likeliest);
  report_off_route_ = std::all_of(passes.begin(), passes.end(), [&](const GIS::ShapePoint& p) {
    return p.distance > kRadiusPerSigma * report_sigma_m_;
  });
  if (made) {
    j.seen = j.fitted = now_s;
    seed(j, ends, packed, report, passes);
  } else if (now_s >= j.seen) {
    // Since the last report the bus's place explained, it may have driven anywhere it could.
    track(j, ends, packed, report, now_s - j.fitted, before, passes);
    j.seen = now_s;
  }
  return shownPass(j, ends, report, now_s, before, passes);
}

PassMemory::Report::Report(const VehicleActivity& siri, const GIS::PackedShape& shape)
    : latitude(siri.latitude),
      longitude(siri.longitude),
      north_m(shape.ellipsoid().m * kRadiansPerDegree),
      east_m(north_m * std::cos(siri.latitude * kRadiansPerDegree)) {}

std::int64_t PassMemory::cellOf(double offset) const {
  return static_cast<std::int64_t>(std::ceil(offset / cell_m_ - 1e-6));
}

double PassMemory::offsetOf(std::int64_t k, const ShapeEnds& ends) const {
  return std::min(static_cast<double>(k) * cell_m_, ends.length);
}

const PassCell* PassMemory::likeliestOf(const Journey& j) {
  const auto it =
      std::min_element(j.cells.begin(), j.cells.end(),
                       [](const PassCell& a, const PassCell& b) { return a.cost < b.cost; });
  return it == j.cells.end() ? nullptr : &*it;
}

void PassMemory::learnNoise(Journey& j, const PassCell* likeliest,
                            std::span<const GIS::ShapePoint> passes) const {
  if (likeliest == nullptr || passes.empty()) return;
  const auto own =
      std::min_element(passes.begin(), passes.end(), [&](const auto& a, const auto& b) {
        return std::fabs(a.offset - likeliest->offset) < std::fabs(b.offset - likeliest->offset);
      });
  // Across the street the error always shows; along it, when the report lies behind where the
  // bus was: a bus does not drive backward.
  const double behind = std::max(0.0, likeliest->offset - own->offset);
  const double square = behind > 0 ? (own->distance * own->distance + behind * behind) / 2
                                   : own->distance * own->distance;
  // Farther than positionNoise, the noise of the noisiest feed, a report is a stray or a detour,
  // learned as such (countStray), not noise: counted here it would blur a sharp feed for good.
  if (square > settings_.noise_m * settings_.noise_m) return;
  const double cap = kNoiseCap * sigmaOf(j);
  const double d2 = std::min(square, cap * cap);
  j.spread += kNoiseWeight * (d2 - j.spread);
}

// At least a quarter of sigma_m_: the grid's places lie up to half a cell from a report's point.
double PassMemory::sigmaOf(const Journey& j) const {
  return std::clamp(std::sqrt(j.spread), cell_m_ / 2, sigma_m_);
}

double PassMemory::outlierOf(const PassCell* likeliest) {
  if (likeliest == nullptr || likeliest->strays <= 0) return kOutlier;
  return std::clamp(kOutlier + std::log(kStraysNominal / likeliest->strays), kLeastOutlier,
                    kOutlier);
}

// A report off the route strays; one on it strays when the way took it for an outlier and the
// next report for none, counted then. A run of them on the route tells a wrong place, not strays.
void PassMemory::countStray(Cell& c, const Cell& way, double fitted) const {
  c.strays = way.strays;
  c.missed = 0;
  if (report_off_route_) {
    c.strays += kNoiseWeight * (1 - c.strays);
    return;
  }
  const bool missed = fitted >= report_outlier_;
  if (!missed && way.missed == 1) c.strays += kNoiseWeight;
  c.strays -= kNoiseWeight * c.strays;
  if (missed) c.missed = std::min(way.missed + 1, 2);
}

double PassMemory::fit(double latitude, double longitude, const Report& r) const {
  const double north = (latitude - r.latitude) * r.north_m;
  const double east = (longitude - r.longitude) * r.east_m;
  // A standing bus's fixes share much of their error: the first part of the distance is no
  // evidence against a place, or a long stand would outweigh any move.
  const double d = std::max(
      0.0, std::sqrt(north * north + east * east) - kShared * kRadiusPerSigma * report_sigma_m_);
  return least(d * d / (2 * report_sigma_m_ * report_sigma_m_), report_outlier_);
}

// The cells near each pass, with the points of the shape they stand for.
void PassMemory::addCellsNear(const ShapeEnds& ends, const GIS::PackedShape& shape,
                              std::span<const GIS::ShapePoint> passes) {
  const std::int64_t last = cellOf(ends.length);
  const std::size_t n = shape.vertexCount();
  for (const GIS::ShapePoint& p : passes) {
    const auto from = std::max<std::int64_t>(
        0, static_cast<std::int64_t>(std::ceil((p.offset - near_m_) / cell_m_)));
    const auto to =
        std::min(last, static_cast<std::int64_t>(std::floor((p.offset + near_m_) / cell_m_)));
    std::size_t segment = std::min<std::size_t>(p.seqnum, n > 1 ? n - 2 : 0);
    for (std::int64_t k = from; k <= to; ++k) {
      Cell& c = after_.emplace_back(Cell{k, kInf, kStraysNominal, 0, 0, 0});
      const double offset = offsetOf(k, ends);
      if (n < 2) {
        const auto v = shape.vertex(0);
        c.latitude = v.y, c.longitude = v.x;
        continue;
      }
      while (segment > 0 && offset < shape.offset(segment)) --segment;
      while (segment + 2 < n && offset > shape.offset(segment + 1)) ++segment;
      const double a = shape.offset(segment), b = shape.offset(segment + 1);
      const double t = b > a ? std::clamp((offset - a) / (b - a), 0.0, 1.0) : 0.0;
      const auto u = shape.vertex(segment), v = shape.vertex(segment + 1);
      c.latitude = u.y + t * (v.y - u.y);
      c.longitude = u.x + t * (v.x - u.x);
    }
  }
}

// The cells in offset order, each once, the first given of each kept.
void PassMemory::sortCells() {
  std::stable_sort(after_.begin(), after_.end(),
                   [](const Cell& a, const Cell& b) { return a.k < b.k; });
  after_.erase(std::unique(after_.begin(), after_.end(),
                           [](const Cell& a, const Cell& b) { return a.k == b.k; }),
               after_.end());
}

void PassMemory::seed(Journey& j, const ShapeEnds& ends, const GIS::PackedShape& shape,
                      const Report& report, std::span<const GIS::ShapePoint> passes) {
  after_.clear();
  addCellsNear(ends, shape, passes);
  sortCells();
  // Nothing to go by yet but that a journey is more often first seen early in it than late.
  for (Cell& c : after_) {
    c.cost = fit(c.latitude, c.longitude, report) +
             kEarlier * offsetOf(c.k, ends) / std::max(ends.length, 1.0);
  }
  keep(j, ends);
}

void PassMemory::track(Journey& j, const ShapeEnds& ends, const GIS::PackedShape& shape,
                       const Report& report, double lag_s, Before before,
                       std::span<const GIS::ShapePoint> passes) {
  before_.clear();
  after_.clear();
  std::size_t likeliest = 0;
  for (const PassCell& c : j.cells) {
    if (c.cost < j.cells[likeliest].cost) likeliest = before_.size();
    before_.push_back({cellOf(c.offset), c.cost, c.strays, static_cast<int>(c.missed), c.latitude,
                       c.longitude, c.stood, c.speed});
    after_.push_back({before_.back().k, kInf, kStraysNominal, 0, c.latitude, c.longitude});
  }
  // A restart takes the likeliest place's way there.
  const Cell origin = before_.empty() ? Cell{0, kInf, kStraysNominal, 0, 0, 0} : before_[likeliest];
  addCellsNear(ends, shape, passes);
  sortCells();
  const double reach = settings_.max_speed_mps * lag_s + settings_.noise_m;
  const double span_s = std::max(lag_s, 1.0);
  const double per_metre = 1 / (kTypicalSpeed_mps * span_s);
  // A move from b to c costs b.cost - per_metre * offset(b) + kMove + per_metre * offset(c), and
  // each metre beyond cruising `steep` in place of per_metre unless b's way drove faster: the
  // cheapest b within reach behind c is a sliding minimum of each kind, and round the end of a
  // closed shape one over the cells from some offset to the end, a suffix minimum (of every place
  // within the reach from rest, of those whose way did not stand within the whole reach).
  const double cruising = std::min(kCruise_mps * span_s, reach);
  // Round the end from a place whose way stood: as far as a bus gets from rest, or one that was
  // already rolling within its noise (three 95 % radii: twice for a standing bus's scatter, once
  // for where the place lies in it).
  const double from_rest = std::min(
      reach, kStartAccel_mps2 * span_s * span_s / 2 + 3 * kRadiusPerSigma * report_sigma_m_);
  const double steep = kBeyondCruise / (kTypicalSpeed_mps * std::min(span_s, kSprint_s));
  const auto from = [&](const Cell& b) { return b.cost - per_metre * offsetOf(b.k, ends); };
  const auto beyond = [&](const Cell& b) { return b.cost - steep * offsetOf(b.k, ends); };
  const auto around = [&](const Cell& b) { return from(b) + (b.stood ? kStart : 0); };
  const auto fast = [](const Cell& b) { return b.speed > kCruise_mps; };
  const auto enter = [&](std::deque<std::size_t>& q, std::size_t i, const auto& value) {
    while (!q.empty() && value(before_[q.back()]) >= value(before_[i])) q.pop_back();
    q.push_back(i);
  };
  const auto leave = [&](std::deque<std::size_t>& q, double at, double within) {
    while (!q.empty() && at - offsetOf(before_[q.front()].k, ends) > within) q.pop_front();
  };
  suffix_.resize(before_.size() + 1);
  moving_suffix_.resize(before_.size() + 1);
  suffix_[before_.size()] = moving_suffix_[before_.size()] = before_.size();
  const auto lower = [&](std::size_t m, std::size_t i) {
    return m < before_.size() && around(before_[m]) <= around(before_[i]) ? m : i;
  };
  for (std::size_t i = before_.size(); i-- > 0;) {
    suffix_[i] = lower(suffix_[i + 1], i);
    moving_suffix_[i] = before_[i].stood ? moving_suffix_[i + 1] : lower(moving_suffix_[i + 1], i);
  }
  cruising_.clear();
  fast_.clear();
  beyond_.clear();
  std::size_t same = 0, next = 0, next_beyond = 0;
  for (Cell& c : after_) {
    const double at = offsetOf(c.k, ends);
    const double restart = c.k < origin.k                 ? 2 * kRestart
                           : before != Before::kExplained ? kInf
                           : apart(origin, c, report) <= kRadiusPerSigma * report_sigma_m_
                               ? kTurnBack
                               : kRestart;
    double cost = origin.cost + restart;
    const Cell* way = &origin;  // the place the cheapest way here comes from
    double driven = 0;          // and how far that way drove
    const auto by = [&](double via, const Cell& b, double metres) {
      if (via < cost) cost = via, way = &b, driven = metres;
    };
    for (; next < before_.size() && before_[next].k < c.k; ++next) {
      enter(fast(before_[next]) ? fast_ : cruising_, next, from);
    }
    for (; next_beyond < next && at - offsetOf(before_[next_beyond].k, ends) > cruising;
         ++next_beyond) {
      if (!fast(before_[next_beyond])) enter(beyond_, next_beyond, beyond);
    }
    leave(cruising_, at, cruising);
    leave(fast_, at, reach);
    leave(beyond_, at, reach);
    for (const std::deque<std::size_t>* q : {&cruising_, &fast_}) {
      if (q->empty()) continue;
      const Cell& b = before_[q->front()];
      by(from(b) + kMove + per_metre * at, b, at - offsetOf(b.k, ends));
    }
    if (!beyond_.empty()) {
      const Cell& b = before_[beyond_.front()];
      by(beyond(b) + kMove + per_metre * cruising + steep * (at - cruising), b,
         at - offsetOf(b.k, ends));
    }
    while (same < before_.size() && before_[same].k < c.k) ++same;
    const Cell* stay = same < before_.size() && before_[same].k == c.k ? &before_[same] : nullptr;
    if (stay != nullptr) by(stay->cost, *stay, 0);
    // Round the end of a closed shape: it reaches its end and starts again, which only a bus
    // beyond the noise along the start tells from one standing at the terminal.
    if (ends.closed && at >= 2 * settings_.noise_m) {
      for (const auto& [within, minima] :
           {std::pair{reach, &moving_suffix_}, std::pair{from_rest, &suffix_}}) {
        const double lowest = at + ends.length - within;
        const auto first = std::partition_point(before_.begin(), before_.end(), [&](const Cell& b) {
          return b.k <= c.k || offsetOf(b.k, ends) < lowest;
        });
        const std::size_t m = (*minima)[static_cast<std::size_t>(first - before_.begin())];
        if (m < before_.size()) {
          const Cell& b = before_[m];
          by(around(b) + 2 * kMove + per_metre * (at + ends.length), b,
             at + ends.length - offsetOf(b.k, ends));
        }
      }
    }
    c.stood = way == stay;
    c.speed = driven / span_s;
    const double fitted = fit(c.latitude, c.longitude, report);
    c.cost = cost + fitted;
    countStray(c, *way, fitted);
  }
  keep(j, ends);
}

void PassMemory::keep(Journey& j, const ShapeEnds& ends) {
  double best = kInf;
  for (const Cell& c : after_) best = least(best, c.cost);
  // Dearer than a restart from the likeliest place to anywhere, behind too, and an outlier more, a
  // place is never the cheapest way to a later one.
  std::erase_if(after_, [&](const Cell& c) { return c.cost > best + 2 * kRestart + kOutlier; });
  if (after_.size() > kMostCells) {
    std::nth_element(after_.begin(), after_.begin() + kMostCells, after_.end(),
                     [&](const Cell& a, const Cell& b) { return a.cost < b.cost; });
    after_.resize(kMostCells);
    std::sort(after_.begin(), after_.end(), [](const Cell& a, const Cell& b) { return a.k < b.k; });
  }
  j.cells.resize(after_.size());
  for (std::size_t i = 0; i < after_.size(); ++i) {
    j.cells[i].offset = offsetOf(after_[i].k, ends);
    j.cells[i].cost = after_[i].cost - best;
    j.cells[i].latitude = after_[i].latitude;
    j.cells[i].longitude = after_[i].longitude;
    j.cells[i].strays = after_[i].strays;
    j.cells[i].missed = after_[i].missed;
    j.cells[i].stood = after_[i].stood;
    j.cells[i].speed = after_[i].speed;
  }
}

GIS::ShapePoint PassMemory::shownPass(Journey& j, const ShapeEnds& ends, const Report& report,
                                      double now_s, Before before,
                                      std::span<const GIS::ShapePoint> passes) {
  // The likeliest place, or the earliest about as likely: what the reports cannot tell apart
  // goes to the place the bus needs to have driven least to reach. A place that explains the
  // report goes before one that takes it for an outlier.
  const PassCell* likeliest = nullptr;
  bool explains = false;
  for (const PassCell& c : j.cells) {
    if (c.cost > kTie) continue;
    const bool e = fit(c.latitude, c.longitude, report) < report_outlier_;
    if (likeliest == nullptr || (e && !explains) ||
        (e == explains && c.offset < likeliest->offset)) {
      likeliest = &c;
      explains = e;
    }
  }
  const double at = likeliest ? likeliest->offset : 0;
  // The pass nearest along the shape, not round its end: at the terminal the bus is at the end
  // until it has driven on.
  std::size_t shown = 0;
  for (std::size_t i = 1; i < passes.size(); ++i) {
    if (std::fabs(passes[i].offset - at) < std::fabs(passes[shown].offset - at)) shown = i;
  }
  // The earlier pass the bus was last shown on keeps it while it still explains the report at a
  // place about as likely; once shown on the later one, the bus does not go back.
  for (std::size_t i = 0; i < passes.size(); ++i) {
    const double behind = passes[shown].offset - passes[i].offset;
    // Behind the shown pass, not ahead of it round the end of a closed shape.
    if (behind <= settings_.noise_m || (ends.closed && behind > ends.length / 2) ||
        std::fabs(passes[i].offset - j.placed.offset) > settings_.noise_m) {
      continue;
    }
    for (const PassCell& c : j.cells) {
      if (c.cost <= kEarlierPassWithin &&
          std::fabs(c.offset - passes[i].offset) <= settings_.noise_m &&
          fit(c.latitude, c.longitude, report) <= kExplained) {
        shown = i;
        break;
      }
    }
    if (shown == i) break;
  }
  const double ahead = passes[shown].offset - at;
  const GIS::ShapePoint held{passes[shown].distance, j.placed.offset, j.placed.latitude,
                             j.placed.longitude, j.placed.seqnum};
  // A pass farther from the bus's place along the shape than on the ground, by more than the
  // tracker's reach round a pass, is another pass of that place (the shape left it and came
  // back): a report whose passes are all such is shown where the last one was, whether the bus's
  // place explains it (a fix just beyond the end of a shape that ends on a stretch it ran before)
  // or nothing does (a detour passing near a later pass).
  const bool elsewhere = likeliest != nullptr && before != Before::kNothing &&
                         std::fabs(ahead) - apart(*likeliest, passes[shown], report) > near_m_;
  if (now_s < j.seen) return elsewhere ? held : passes[shown];
  const double fitted_s = j.fitted;
  if (likeliest == nullptr || explains) {
    j.fitted = now_s;
    if (elsewhere) return held;
  } else if (before != Before::kNothing &&
             (elsewhere || ahead < 0 ||
              ahead > settings_.max_speed_mps * (now_s - fitted_s) + settings_.noise_m)) {
    // Nothing near the bus's place, nor ahead on its way where it could have driven: the report
    // is an outlier or the bus has left the route, and the report is shown where the last one was.
    return held;
  }
  // Ahead where the bus could have driven, or as a journey's first report (there is no last one
  // to show), a report no place explains is shown where it lies. After an explained one it may be
  // an outlier of a standing bus, and later reports are not held behind it; one of a run of them
  // (the bus has left the route) or a first report moves the progress shown.
  return show(j, passes[shown], explains || before != Before::kExplained);
}

GIS::ShapePoint PassMemory::show(Journey& j, const GIS::ShapePoint& point, bool progress) {
  const double back = j.placed.offset - point.offset;
  // A standing bus's reports scatter over twice the noise's 95 % radius; a sharp feed's report
  // farther behind is the bus, behind a jump ahead the tracker took for a move. Nothing shown yet
  // leaves offset 0, which no point lies ahead of.
  const double hold = std::min(settings_.noise_m, 2 * kRadiusPerSigma * report_sigma_m_);
  if (back > 0 && back <= hold) {
    return {point.distance, j.placed.offset, j.placed.latitude, j.placed.longitude,
            j.placed.seqnum};
  }
  if (progress) j.placed = projectionOf(point);
  return point;
}

// As the projection's validation forgets its vehicles: at most once per forget_after_s of record
// time, every journey whose last report lies that far behind the newest record time.
void PassMemory::forgetIdle(std::int64_t seconds) {
  if (!memory_.seenAny) {
    memory_.seenAny = true;
    memory_.newest = memory_.lastSweep = seconds;
  } else if (seconds > memory_.newest) {
    memory_.newest = seconds;
  }
  if (memory_.newest - memory_.lastSweep < settings_.forget_after_s) return;
  const double oldest_kept = static_cast<double>(memory_.newest - settings_.forget_after_s);
  for (auto it = memory_.vehicles.begin(); it != memory_.vehicles.end();) {
    memory_.journeys -= static_cast<FLQ::int64>(
        std::erase_if(it->second, [&](const Journey& j) { return j.seen < oldest_kept; }));
    it = it->second.empty() ? memory_.vehicles.erase(it) : std::next(it);
  }
  memory_.lastSweep = memory_.newest;
}

}  // namespace siriHandler
