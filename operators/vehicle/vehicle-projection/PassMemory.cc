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

std::uint64_t bit(std::size_t i) { return i < 64 ? std::uint64_t{1} << i : 0; }

}  // namespace

PassMemory::Journey* PassMemory::find(const VehicleActivity& siri, const JourneyShape& shape) {
  const auto it = vehicles_.find(siri.vehicle);
  if (it == vehicles_.end()) return nullptr;
  for (Journey& j : it->second) {
    if (j.datedVehicleJourneyRef == siri.datedVehicleJourneyRef &&
        j.dataFrameRef == siri.dataFrameRef) {
      return j.shape_id == shape.journeyShapeInJourneyPattern_ID &&
                     j.shape_version == shape.shapeVersionTime
                 ? &j
                 : nullptr;
    }
  }
  return nullptr;
}

PassMemory::Journey& PassMemory::findOrMake(const VehicleActivity& siri, const JourneyShape& shape,
                                            bool& made) {
  forgetIdle(siri.recordTime.getSeconds());
  std::vector<Journey>& journeys = vehicles_[siri.vehicle];
  for (Journey& j : journeys) {
    if (j.datedVehicleJourneyRef == siri.datedVehicleJourneyRef &&
        j.dataFrameRef == siri.dataFrameRef) {
      made = j.shape_id != shape.journeyShapeInJourneyPattern_ID ||
             j.shape_version != shape.shapeVersionTime;
      if (made) {
        // Offsets on another shape do not compare: the journey starts afresh on this one.
        j = Journey{j.datedVehicleJourneyRef, j.dataFrameRef, shape.journeyShapeInJourneyPattern_ID,
                    shape.shapeVersionTime};
      }
      return j;
    }
  }
  made = true;
  ++journeys_;
  journeys.push_back({siri.datedVehicleJourneyRef, siri.dataFrameRef,
                      shape.journeyShapeInJourneyPattern_ID, shape.shapeVersionTime});
  return journeys.back();
}

void PassMemory::start(std::vector<Pass>& on, std::span<const GIS::ShapePoint> passes) {
  on.clear();
  for (const GIS::ShapePoint& p : passes) on.push_back({p.offset, p.offset});
}

std::size_t PassMemory::choose(const VehicleActivity& siri, const JourneyShape& shape,
                               std::span<const GIS::ShapePoint> passes) {
  const double now_s = siri.recordTime.getTimeInSeconds();
  bool made = false;
  Journey& j = findOrMake(siri, shape, made);
  if (!made) return step(j, shape, now_s, passes);
  j.seen_s = now_s;
  start(j.on, passes);
  return 0;
}

void PassMemory::accept(const VehicleActivity& siri, const JourneyShape& shape, double offset) {
  const double now_s = siri.recordTime.getTimeInSeconds();
  const GIS::ShapePoint pass{0, offset, 0, 0, 0};
  bool made = false;
  Journey& j = findOrMake(siri, shape, made);
  if (!made) {
    step(j, shape, now_s, {&pass, 1});
    return;
  }
  j.seen_s = now_s;
  start(j.on, {&pass, 1});
}

std::size_t PassMemory::offRoute(const VehicleActivity& siri, const JourneyShape& shape,
                                 std::span<const GIS::ShapePoint> passes) {
  const Journey* j = find(siri, shape);
  return j == nullptr ? 0 : placeOnly(*j, siri.recordTime.getTimeInSeconds(), passes);
}

std::size_t PassMemory::step(Journey& j, const JourneyShape& shape, double now_s,
                             std::span<const GIS::ShapePoint> passes) {
  const double lag_s = now_s - j.seen_s;
  if (lag_s < 0) return placeOnly(j, now_s, passes);
  std::size_t chosen = 0;
  const bool fitted = follow(j.on, passes, lag_s, chosen);
  // A report that fits nothing goes where the window of the time since the last report allows.
  const std::size_t nearest = fitted ? chosen : placeOnly(j, now_s, passes);
  j.seen_s = now_s;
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
    j.stray_s = now_s;
  } else if (now_s - j.stray_s >= kRecoverAfter_s) {
    j.on.swap(j.stray);
    j.stray.clear();
    return followed;
  }
  return nearest;
}

bool PassMemory::follow(std::vector<Pass>& on, std::span<const GIS::ShapePoint> passes,
                        double lag_s, std::size_t& chosen) {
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
  auto moved = [&](const Pass& h, std::size_t i) {
    return Pass{std::max(h.reach, passes[i].offset), h.from};
  };
  scratch_.push_back(moved(on[lead], chosen));
  std::uint64_t used = bit(chosen);
  for (std::size_t k = 0; k < on.size(); ++k) {
    double driving = 0;
    const std::size_t i = k == lead ? n : best(on[k], driving);
    if (i < n && !(used & bit(i))) {
      scratch_.push_back(moved(on[k], i));
      used |= bit(i);
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (!(used & bit(i)) && fits(on[lead], i)) {
      scratch_.push_back({passes[i].offset, on[lead].from});
      used |= bit(i);
    }
  }
  on.swap(scratch_);
  return true;
}

std::size_t PassMemory::placeOnly(const Journey& j, double now_s,
                                  std::span<const GIS::ShapePoint> passes) const {
  const double lag_s = now_s - j.seen_s;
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
  if (!seen_any_) {
    seen_any_ = true;
    newest_s_ = last_sweep_s_ = seconds;
  } else if (seconds > newest_s_) {
    newest_s_ = seconds;
  }
  if (newest_s_ - last_sweep_s_ < settings_.forget_after_s) return;
  const double oldest_kept = static_cast<double>(newest_s_ - settings_.forget_after_s);
  for (auto it = vehicles_.begin(); it != vehicles_.end();) {
    journeys_ -=
        std::erase_if(it->second, [&](const Journey& j) { return j.seen_s < oldest_kept; });
    it = it->second.empty() ? vehicles_.erase(it) : std::next(it);
  }
  last_sweep_s_ = newest_s_;
}

}  // namespace siriHandler
