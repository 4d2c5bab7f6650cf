// siriHandler::PassMemory: per vehicle and journey, how far along its journey shape the vehicle
// has come, so that a position near a shape that runs by it more than once (out and back over one
// street, a loop through its own start, a lollipop, a figure-eight, a journey calling at a stop
// twice, a stretch run twice the same way) is placed on the pass that follows the vehicle's
// progress, whether the bus drives, dwells or lays over.
//
// A journey is the vehicle's dated vehicle journey and data frame on one shape (id and version
// stamp); its progress is the farthest offset its accepted positions reached on its pass, with the
// passes it may be on instead while its reports have not told them apart. The memory is kept as
// records (PassProgress.h) for the owner's checkpoint. Offsets are metres along the shape, times
// seconds of record time, speeds metres per second.
//
// Not thread-safe: the owning operator calls it under its mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "operators/vehicle/records/VehicleActivity.h"
#include "operators/vehicle/vehicle-projection/PassProgress.h"
#include "platform/geodesy-binding/ShapeProjector.h"
#include "records/JourneyShapeRecords.h"

namespace siriHandler {

using JourneyShape = com::orvik::qrl::pendar::lumo::main::JourneyShape;

struct PassSettings {
  // GPS noise of a position, in metres: two positions of a bus standing still lie up to twice
  // this apart along the street, so a position up to twice this behind the progress is the same
  // pass.
  double noise_m = 50;
  // How fast a vehicle can have driven since its last report.
  double max_speed_mps = 30;
  // A journey without a report for this much record time behind the newest one is forgotten.
  std::int64_t forget_after_s = 3600;
};

// A point of the shape as the projection's record holds it.
ShapeProjection projectionOf(const GIS::ShapePoint& p);

class PassMemory {
 public:
  explicit PassMemory(const PassSettings& settings) : settings_(settings) {}

  // The calls below give where a report is shown: a point behind the journey's last shown one
  // by at most `noise_m` is shown there, so that GPS noise never brings back a stop the bus has
  // passed (up to twice the noise would hold a single outlier ahead through a whole stand); any
  // other point becomes the last shown one. A record older than the journey's newest is shown as
  // placed.

  // Of `passes` (two or more, in shape order, as GIS::projectOntoShapePasses gives them) the
  // pass the position of `siri` on `shape` lies on, shown, the journey's progress moved on by it:
  // - a journey not seen before: the first pass, the others left open;
  // - otherwise the pass that fits the progress (from twice `noise_m` behind it to twice
  //   `noise_m` plus `max_speed_mps` times the time since the journey's last report ahead) with
  //   the least driving from it; the other passes that fit stay open; when none fits the
  //   progress, the open pass that fits with the least driving becomes the progress;
  // - no pass fits: the pass nearest to the window, the progress left as it was (a GPS jump);
  //   but when the reports have fitted no pass of the progress for a minute and fit one another,
  //   the journey starts afresh from them as from a first report;
  // - a journey first seen within 300 m of its end that reaches a place where its shape both
  //   ends and starts is a journey named before its bus reached the terminal: it starts there.
  // A position older than the journey's last report is placed by the progress and moves nothing.
  GIS::ShapePoint choose(const VehicleActivity& siri, const JourneyShape& shape,
                         std::span<const GIS::ShapePoint> passes);
  // A position with a single pass near it, at `point`: moves the journey's progress as choose
  // would.
  GIS::ShapePoint accept(const VehicleActivity& siri, const JourneyShape& shape,
                         const GIS::ShapePoint& point);
  // Of `passes` (two or more) the pass that the journey's progress allows for a position off the
  // route (beyond the on-route distance), which moves no progress: of those that fit, the one with
  // the least driving, else the one nearest to the window; the first for a journey not seen
  // before.
  GIS::ShapePoint offRoute(const VehicleActivity& siri, const JourneyShape& shape,
                           std::span<const GIS::ShapePoint> passes);
  // Any other position, at `point` (farther off the route), which moves no progress.
  GIS::ShapePoint shown(const VehicleActivity& siri, const JourneyShape& shape,
                        const GIS::ShapePoint& point);

  // Of the passes near a position, the nearest this many are weighed: a shape that runs by one
  // place more often (a bad shape, a zig-zag) costs no more memory or time per report.
  static constexpr std::size_t kMostPasses = 8;

  // Journeys remembered.
  std::size_t size() const { return static_cast<std::size_t>(memory_.journeys); }
  // The memory, for the owner's checkpoint.
  PassProgress& state() { return memory_; }
  const PassProgress& state() const { return memory_; }

 private:
  using Pass = PassReach;
  using Passes = FLQ::list<PassReach>;
  using Journey = JourneyProgress;

  Journey* find(const VehicleActivity& siri, const JourneyShape& shape);
  GIS::ShapePoint show(Journey& j, double now_s, const GIS::ShapePoint& point);
  Journey& findOrMake(const VehicleActivity& siri, const JourneyShape& shape, bool& made);
  std::size_t step(Journey& j, const JourneyShape& shape, double now_s,
                   std::span<const GIS::ShapePoint> passes);
  // Moves `on` on by a report at `passes`, `lag_s` after the last; false when no pass fits.
  bool follow(Passes& on, std::span<const GIS::ShapePoint> passes, double lag_s,
              std::size_t& chosen);
  std::size_t placeOnly(const Journey& j, double now_s,
                        std::span<const GIS::ShapePoint> passes) const;
  static void start(Passes& on, std::span<const GIS::ShapePoint> passes);
  void forgetIdle(std::int64_t seconds);

  const PassSettings settings_;
  PassProgress memory_;
  // Kept to spare an allocation per report: follow's next passes, and the passes it has used.
  Passes scratch_;
  std::vector<char> used_;
};

}  // namespace siriHandler
