// siriHandler::PassMemory: per vehicle and journey, how far along its journey shape the vehicle
// has come, so that a position near a shape that runs by it more than once (out and back over one
// street, a loop through its own start, a figure-eight, a journey calling at a stop twice) is
// placed on the pass that follows the vehicle's progress.
//
// A journey is the vehicle's dated vehicle journey and data frame on one shape (id and version
// stamp); its progress is the offset of its last accepted position and that position's record time.
// Offsets are metres along the shape, times seconds, speeds metres per second.
//
// Not thread-safe: the owning operator calls it under its mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "operators/vehicle/records/VehicleActivity.h"
#include "platform/geodesy-binding/ShapeProjector.h"
#include "platform/runtime/Map.h"
#include "records/JourneyShapeRecords.h"

namespace siriHandler {

using JourneyShape = com::orvik::qrl::pendar::lumo::main::JourneyShape;

struct PassSettings {
  // How far a position may lie behind the journey's progress (GPS noise, the projection on a
  // street whose two directions lie apart) and still be taken as the same pass.
  double noise_m = 30;
  // How fast a vehicle can have driven since its last accepted position.
  double max_speed_mps = 30;
  // A journey whose last position lies this much record time behind the newest one is forgotten.
  std::int64_t forget_after_s = 3600;
};

class PassMemory {
 public:
  explicit PassMemory(const PassSettings& settings) : settings_(settings) {}

  // The index in `passes` (two or more, in shape order, as GIS::projectOntoShapePasses gives
  // them) of the pass the position of `siri` on `shape` lies on:
  // - a journey not seen before: the first pass; all passes stay open until a later position
  //   tells them apart;
  // - otherwise, of the passes that lie within the window of the progress (or of an open pass),
  //   from `noise_m` behind to `noise_m` plus `max_speed_mps` times the time since ahead, the one
  //   whose distance from the progress comes nearest to what the journey's last speed would have
  //   driven since; it becomes the progress, and when several fit they all stay open;
  // - no pass within the window: the one nearest to it, and the progress stays as it was, so a
  //   GPS jump does not move the journey.
  // A position older than the progress never moves it.
  std::size_t choose(const VehicleActivity& siri, const JourneyShape& shape,
                     const std::vector<GIS::ShapePoint>& passes);
  // A position with a single pass near it, at `offset`: the journey's progress from now on, unless
  // it lies outside the window of the progress (of every open pass), where the journey's progress
  // stays as it was.
  void accept(const VehicleActivity& siri, const JourneyShape& shape, double offset);

  // Journeys remembered.
  std::size_t size() const { return journeys_; }

 private:
  struct Journey {
    FLQ::ustring datedVehicleJourneyRef, dataFrameRef;
    FLQ::int64 shape_id = 0;
    FLQ::uint64 shape_version = 0;
    double time_s = 0;
    double offset = 0;         // of the last accepted position
    double speed_mps = 0;      // from the last two accepted positions, within [0, max speed]
    std::vector<double> open;  // offsets of passes not yet told apart; empty once resolved
  };

  // The vehicle's entry for this journey, made when missing (`made` then true).
  Journey& find(const VehicleActivity& siri, const JourneyShape& shape, bool& made);
  void forgetIdle(std::int64_t seconds);

  const PassSettings settings_;
  // Per vehicle its journeys, usually one.
  FLQ::map<FLQ::ustring, std::vector<Journey>> vehicles_;
  std::size_t journeys_ = 0;
  std::int64_t newest_s_ = 0;
  std::int64_t last_sweep_s_ = 0;
  bool seen_any_ = false;
};

}  // namespace siriHandler
