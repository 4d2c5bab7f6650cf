// The choice of a pass. A journey holds the passes its bus may be on, the progress first: each as
// the farthest offset h its accepted positions reached on it. A report `lag` seconds after the
// journey's last one fits h with a pass at offset p when h - 2 noise <= p <= h + 2 noise +
// max_speed lag: a bus standing still reports positions up to twice the noise apart, and the
// window ahead grows with the time since the bus was last seen, not since its last accepted
// position, so that a standing bus whose noisy reports fit nothing cannot reach a far pass. Of
// the passes that fit the progress the one nearest to it along the shape wins (the least driving;
// a position a little behind is the same pass with noise): a bus that stands keeps its pass, one
// that drives on past a turn leaves behind the pass it was on, and a stretch run twice the same way
// is placed on its first run until the bus has driven the stretch between them. The other passes
// that fit stay open beside the progress, each followed by the reports alike; when no pass fits
// the progress (the bus moved the other way beyond the noise) the open pass that fits with the
// least driving becomes the progress. So a first report, which has nothing to go by and takes the
// first pass, and a report after a long gap, which may fit passes far apart, are put right by the
// first movement beyond the noise. A bus first seen standing on a later pass is on the first one
// until it moves.
//
// A report that fits no pass goes on the pass nearest to the progress's window and leaves the
// progress as it was (a GPS jump). The reports that fit nothing are followed as a journey of their
// own, from the first of them as from a first report: once they have done so for a minute without
// one that fits the progress, they become the journey's progress, so that a wrong progress does
// not last.
//
// A feed often names a bus's next journey before the bus reaches the terminal where it starts; on
// a shape that ends where it starts (a loop, out and back) the bus then seems to reach the end of
// its new journey. A journey first seen within kNamedEarly of its end that reaches a place where
// the shape both ends and starts therefore starts there afresh. A journey first seen that near
// its end for another reason (lumo started then) is placed at its start when it arrives.
#include "operators/vehicle/vehicle-projection/PassMemory.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace siriHandler {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kRecoverAfter_s = 60;
constexpr double kNamedEarly_m = 300;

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

PassMemory::Journey* PassMemory::find(const VehicleActivity& siri, const JourneyShape& shape) {
  const auto it = memory_.vehicles.find(siri.vehicle);
  if (it == memory_.vehicles.end()) return nullptr;
  for (Journey& j : it->second) {
    if (j.datedVehicleJourneyRef == siri.datedVehicleJourneyRef &&
        j.dataFrameRef == siri.dataFrameRef) {
      return j.shapeId == shape.journeyShapeInJourneyPattern_ID &&
                     j.shapeVersion == shape.shapeVersionTime
                 ? &j
                 : nullptr;
    }
  }
  return nullptr;
}

PassMemory::Journey& PassMemory::findOrMake(const VehicleActivity& siri, const JourneyShape& shape,
                                            bool& made) {
  forgetIdle(siri.recordTime.getSeconds());
  FLQ::list<Journey>& journeys = memory_.vehicles[siri.vehicle];
  for (Journey& j : journeys) {
    if (j.datedVehicleJourneyRef == siri.datedVehicleJourneyRef &&
        j.dataFrameRef == siri.dataFrameRef) {
      made = j.shapeId != shape.journeyShapeInJourneyPattern_ID ||
             j.shapeVersion != shape.shapeVersionTime;
      if (made) {
        // Offsets on another shape do not compare: the journey starts afresh on this one.
        Journey fresh;
        fresh.datedVehicleJourneyRef = j.datedVehicleJourneyRef;
        fresh.dataFrameRef = j.dataFrameRef;
        fresh.shapeId = shape.journeyShapeInJourneyPattern_ID;
        fresh.shapeVersion = shape.shapeVersionTime;
        j = fresh;
      }
      return j;
    }
  }
  made = true;
  ++memory_.journeys;
  Journey& j = journeys.emplace_back();
  j.datedVehicleJourneyRef = siri.datedVehicleJourneyRef;
  j.dataFrameRef = siri.dataFrameRef;
  j.shapeId = shape.journeyShapeInJourneyPattern_ID;
  j.shapeVersion = shape.shapeVersionTime;
  return j;
}

void PassMemory::start(Passes& on, std::span<const GIS::ShapePoint> passes) {
  on.clear();
  for (const GIS::ShapePoint& p : passes) {
    Pass& pass = on.emplace_back();
    pass.reach = pass.from = p.offset;
  }
}

GIS::ShapePoint PassMemory::choose(const VehicleActivity& siri, const JourneyShape& shape,
                                   std::span<const GIS::ShapePoint> passes) {
  const double now_s = siri.recordTime.getTimeInSeconds();
  bool made = false;
  Journey& j = findOrMake(siri, shape, made);
  if (!made) return show(j, now_s, passes[step(j, shape, now_s, passes)]);
  j.seen = now_s;
  start(j.on, passes);
  return show(j, now_s, passes.front());
}

GIS::ShapePoint PassMemory::accept(const VehicleActivity& siri, const JourneyShape& shape,
                                   const GIS::ShapePoint& point) {
  const double now_s = siri.recordTime.getTimeInSeconds();
  bool made = false;
  Journey& j = findOrMake(siri, shape, made);
  if (!made) {
    step(j, shape, now_s, {&point, 1});
  } else {
    j.seen = now_s;
    start(j.on, {&point, 1});
  }
  return show(j, now_s, point);
}

GIS::ShapePoint PassMemory::offRoute(const VehicleActivity& siri, const JourneyShape& shape,
                                     std::span<const GIS::ShapePoint> passes) {
  Journey* j = find(siri, shape);
  if (j == nullptr) return passes.front();
  const double now_s = siri.recordTime.getTimeInSeconds();
  return show(*j, now_s, passes[placeOnly(*j, now_s, passes)]);
}

GIS::ShapePoint PassMemory::shown(const VehicleActivity& siri, const JourneyShape& shape,
                                  const GIS::ShapePoint& point) {
  Journey* j = find(siri, shape);
  return j == nullptr ? point : show(*j, siri.recordTime.getTimeInSeconds(), point);
}

GIS::ShapePoint PassMemory::show(Journey& j, double now_s, const GIS::ShapePoint& point) {
  if (now_s < j.seen) return point;
  const double back = j.placed.offset - point.offset;
  // Nothing shown yet leaves offset 0, which no point lies ahead of.
  if (back > 0 && back <= settings_.noise_m) {
    return {point.distance, j.placed.offset, j.placed.latitude, j.placed.longitude,
            j.placed.seqnum};
  }
  j.placed = projectionOf(point);
  return point;
}

std::size_t PassMemory::step(Journey& j, const JourneyShape& shape, double now_s,
                             std::span<const GIS::ShapePoint> passes) {
  const double lag_s = now_s - j.seen;
  if (lag_s < 0) return placeOnly(j, now_s, passes);
  std::size_t chosen = 0;
  const bool fitted = follow(j.on, passes, lag_s, chosen);
  // A report that fits nothing goes where the window of the time since the last report allows.
  const std::size_t nearest = fitted ? chosen : placeOnly(j, now_s, passes);
  j.seen = now_s;
  if (fitted) {
    j.stray.clear();
    const double end = shape.location.empty() ? kInf : shape.location.back().offset;
    const double noise = 2 * settings_.noise_m;
    if (passes.size() > 1 && passes.front().offset <= noise &&
        passes[chosen].offset >= end - noise && j.on.front().from >= end - kNamedEarly_m) {
      start(j.on, passes);
      return 0;
    }
    return chosen;
  }
  std::size_t followed = 0;
  if (j.stray.empty() || !follow(j.stray, passes, lag_s, followed)) {
    start(j.stray, passes);
    j.straySince = now_s;
  } else if (now_s - j.straySince >= kRecoverAfter_s) {
    j.on.swap(j.stray);
    j.stray.clear();
    return followed;
  }
  return nearest;
}

bool PassMemory::follow(Passes& on, std::span<const GIS::ShapePoint> passes, double lag_s,
                        std::size_t& chosen) {
  const double behind = 2 * settings_.noise_m;
  const double ahead = 2 * settings_.noise_m + settings_.max_speed_mps * lag_s;
  const std::size_t n = passes.size();
  auto fits = [&](const Pass& h, std::size_t i) {
    return passes[i].offset >= h.reach - behind && passes[i].offset <= h.reach + ahead;
  };
  auto best = [&](const Pass& h, double& driving) {
    std::size_t found = n;
    driving = kInf;
    for (std::size_t i = 0; i < n; ++i) {
      const double d = std::fabs(passes[i].offset - h.reach);
      if (fits(h, i) && d < driving) driving = d, found = i;
    }
    return found;
  };
  // The progress when a pass fits it, else the open pass with the least driving.
  std::size_t lead = on.size();
  double least = kInf;
  for (std::size_t k = 0; k < on.size(); ++k) {
    double driving = 0;
    const std::size_t i = best(on[k], driving);
    if (i < n && driving < least) least = driving, lead = k, chosen = i;
    if (k == 0 && i < n) break;
  }
  if (lead == on.size()) return false;
  scratch_.clear();
  // Each pass of the report is followed at most once, so the open passes never outnumber them.
  used_.assign(n, 0);
  auto keep = [&](double reach, double from, std::size_t i) {
    Pass& pass = scratch_.emplace_back();
    pass.reach = reach;
    pass.from = from;
    used_[i] = 1;
  };
  keep(std::max(on[lead].reach, passes[chosen].offset), on[lead].from, chosen);
  for (std::size_t k = 0; k < on.size(); ++k) {
    double driving = 0;
    const std::size_t i = k == lead ? n : best(on[k], driving);
    if (i < n && !used_[i]) keep(std::max(on[k].reach, passes[i].offset), on[k].from, i);
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (!used_[i] && fits(on[lead], i)) keep(passes[i].offset, on[lead].from, i);
  }
  on.swap(scratch_);
  return true;
}

std::size_t PassMemory::placeOnly(const Journey& j, double now_s,
                                  std::span<const GIS::ShapePoint> passes) const {
  const double lag_s = now_s - j.seen;
  const double behind = 2 * settings_.noise_m + settings_.max_speed_mps * std::max(-lag_s, 0.0);
  const double ahead = 2 * settings_.noise_m + settings_.max_speed_mps * std::max(lag_s, 0.0);
  const double h = j.on.front().reach;
  std::size_t nearest = 0, fitting = passes.size();
  double least_outside = kInf, least_driving = kInf;
  for (std::size_t i = 0; i < passes.size(); ++i) {
    const double p = passes[i].offset;
    const double outside = std::max({h - behind - p, p - h - ahead, 0.0});
    if (outside < least_outside) least_outside = outside, nearest = i;
    if (outside == 0 && std::fabs(p - h) < least_driving) {
      least_driving = std::fabs(p - h), fitting = i;
    }
  }
  return fitting < passes.size() ? fitting : nearest;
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
