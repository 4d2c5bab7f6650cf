// siriHandler::PassMemory: per vehicle and journey, how far along its journey shape the vehicle
// has come, so that a position near a shape that runs by it more than once (out and back over one
// street, a loop through its own start, a lollipop, a figure-eight, a journey calling at a stop
// twice, a stretch run twice the same way) is placed on the pass that follows the vehicle's
// progress, whether the bus drives, dwells or lays over.
//
// A journey is the vehicle's dated vehicle journey and data frame on one shape (id and version
// stamp); its progress is the farthest offset its accepted positions reached on its pass, with the
// passes it may be on instead while its reports have not told them apart. Offsets are metres along
// the shape, times seconds of record time, speeds metres per second.
//
// Not thread-safe: the owning operator calls it under its mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "operators/vehicle/records/VehicleActivity.h"
#include "platform/geodesy-binding/ShapeProjector.h"
#include "platform/runtime/Map.h"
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

class PassMemory {
 public:
  explicit PassMemory(const PassSettings& settings) : settings_(settings) {}

  // The index in `passes` (two or more, in shape order, as GIS::projectOntoShapePasses gives
  // them) of the pass the position of `siri` on `shape` lies on, the journey's progress moved on
  // by it:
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
  std::size_t choose(const VehicleActivity& siri, const JourneyShape& shape,
                     std::span<const GIS::ShapePoint> passes);
  // A position with a single pass near it, at `offset`: moves the journey's progress as choose
  // would.
  void accept(const VehicleActivity& siri, const JourneyShape& shape, double offset);
  // The index in `passes` (two or more) of the pass that the journey's progress allows for a
  // position off the route (beyond the on-route distance), which moves nothing: of those that
  // fit, the one with the least driving, else the one nearest to the window; the first for a
  // journey not seen before.
  std::size_t offRoute(const VehicleActivity& siri, const JourneyShape& shape,
                       std::span<const GIS::ShapePoint> passes);

  // Journeys remembered.
  std::size_t size() const { return journeys_; }

 private:
  // A pass the bus may be on: the farthest offset its accepted positions reached on it, and the
  // offset at which the journey was first seen on it.
  struct Pass {
    double reach;
    double from;
  };
  struct Journey {
    FLQ::ustring datedVehicleJourneyRef, dataFrameRef;
    FLQ::int64 shape_id = 0;
    FLQ::uint64 shape_version = 0;
    double seen_s = 0;        // record time of the newest report
    std::vector<Pass> on;     // the progress first, then the passes left open
    std::vector<Pass> stray;  // reports that fit no pass of the progress, followed alike
    double stray_s = 0;       // record time of the first of them
  };

  Journey* find(const VehicleActivity& siri, const JourneyShape& shape);
  Journey& findOrMake(const VehicleActivity& siri, const JourneyShape& shape, bool& made);
  std::size_t step(Journey& j, const JourneyShape& shape, double now_s,
                   std::span<const GIS::ShapePoint> passes);
  // Moves `on` on by a report at `passes`, `lag_s` after the last; false when no pass fits.
  bool follow(std::vector<Pass>& on, std::span<const GIS::ShapePoint> passes, double lag_s,
              std::size_t& chosen);
  std::size_t placeOnly(const Journey& j, double now_s,
                        std::span<const GIS::ShapePoint> passes) const;
  static void start(std::vector<Pass>& on, std::span<const GIS::ShapePoint> passes);
  void forgetIdle(std::int64_t seconds);

  const PassSettings settings_;
  // Per vehicle its journeys, usually one.
  FLQ::map<FLQ::ustring, std::vector<Journey>> vehicles_;
  std::vector<Pass> scratch_;  // follow's next passes, kept to spare an allocation per report
  std::size_t journeys_ = 0;
  std::int64_t newest_s_ = 0;
  std::int64_t last_sweep_s_ = 0;
  bool seen_any_ = false;
};

}  // namespace siriHandler
