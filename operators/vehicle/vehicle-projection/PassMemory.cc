// The choice of a pass: each pass's offset p is held against the journey's progress h (or each
// open pass h) at record time t0. At record time t the window runs from h - noise to
// h + noise + max_speed (t - t0); a late position (t < t0) widens its back instead. A pass within
// a window is reached by driving p - h; the pass whose driving comes nearest to the journey's last
// speed times (t - t0) wins. On an out-and-back street a moving bus fits one pass only, the other
// lying behind it; near the turn, where both fit, a bus driving on is told from one standing by
// its speed, and after a long gap the speed picks the pass the bus most likely reached.
//
// The first position of a journey has nothing to go by and takes the first pass, where a bus that
// starts its journey is; a bus first seen on a later pass is put right by its next position that
// moves it, since that position fits only the later pass's window.
#include "operators/vehicle/vehicle-projection/PassMemory.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace siriHandler {

PassMemory::Journey& PassMemory::find(const VehicleActivity& siri, const JourneyShape& shape,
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

std::size_t PassMemory::choose(const VehicleActivity& siri, const JourneyShape& shape,
                               const std::vector<GIS::ShapePoint>& passes) {
  const double now_s = siri.recordTime.getTimeInSeconds();
  bool made = false;
  Journey& j = find(siri, shape, made);
  if (made) {
    j.time_s = now_s;
    j.offset = passes.front().offset;
    for (const GIS::ShapePoint& p : passes) j.open.push_back(p.offset);
    return 0;
  }

  const double lag_s = now_s - j.time_s;
  const double ahead = settings_.noise_m + settings_.max_speed_mps * std::max(lag_s, 0.0);
  const double behind = settings_.noise_m + settings_.max_speed_mps * std::max(-lag_s, 0.0);
  const double expected = j.speed_mps * lag_s;
  constexpr double kInf = std::numeric_limits<double>::infinity();
  std::size_t best = 0, nearest = 0;
  double best_miss = kInf, best_driven = 0, least_outside = kInf;
  std::vector<double> fits;
  auto weigh = [&](std::size_t i, double h) {
    const double p = passes[i].offset;
    const double outside = std::max({h - behind - p, p - h - ahead, 0.0});
    if (outside < least_outside) least_outside = outside, nearest = i;
    if (outside > 0) return false;
    const double miss = std::fabs(p - h - expected);
    if (miss < best_miss) best_miss = miss, best = i, best_driven = p - h;
    return true;
  };
  for (std::size_t i = 0; i < passes.size(); ++i) {
    bool fits_one = false;
    if (j.open.empty()) {
      fits_one = weigh(i, j.offset);
    } else {
      for (double h : j.open) fits_one = weigh(i, h) || fits_one;
    }
    if (fits_one) fits.push_back(passes[i].offset);
  }
  if (fits.empty()) return nearest;
  if (lag_s >= 0) {
    if (lag_s > 0) j.speed_mps = std::clamp(best_driven / lag_s, 0.0, settings_.max_speed_mps);
    j.time_s = now_s;
    j.offset = passes[best].offset;
    j.open = fits.size() > 1 ? std::move(fits) : std::vector<double>{};
  }
  return best;
}

void PassMemory::accept(const VehicleActivity& siri, const JourneyShape& shape, double offset) {
  const double now_s = siri.recordTime.getTimeInSeconds();
  bool made = false;
  Journey& j = find(siri, shape, made);
  if (!made) {
    const double lag_s = now_s - j.time_s;
    if (lag_s < 0) return;
    // A position no bus could have reached (a GPS jump onto a stretch run once) is placed, but the
    // journey goes on from where it was.
    const double ahead = settings_.noise_m + settings_.max_speed_mps * lag_s;
    const double from = j.open.empty() ? j.offset : *std::min_element(j.open.begin(), j.open.end());
    const double to = j.open.empty() ? j.offset : *std::max_element(j.open.begin(), j.open.end());
    if (offset < from - settings_.noise_m || offset > to + ahead) return;
    if (lag_s > 0) {
      // From the open pass the position follows, if any.
      double last = j.offset;
      for (double h : j.open) {
        if (h <= offset + settings_.noise_m && (last > offset + settings_.noise_m || h > last)) {
          last = h;
        }
      }
      j.speed_mps = std::clamp((offset - last) / lag_s, 0.0, settings_.max_speed_mps);
    }
  }
  j.time_s = now_s;
  j.offset = offset;
  j.open.clear();
}

// As the projection's validation forgets its vehicles: at most once per forget_after_s of record
// time, every journey whose progress lies that far behind the newest record time.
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
        std::erase_if(it->second, [&](const Journey& j) { return j.time_s < oldest_kept; });
    it = it->second.empty() ? vehicles_.erase(it) : std::next(it);
  }
  last_sweep_s_ = newest_s_;
}

}  // namespace siriHandler
