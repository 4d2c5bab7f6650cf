// siriHandler::PassMemory: per vehicle and journey, a tracker of where along its journey shape the
// bus may be, so that a position near a shape that runs by it more than once (out and back over
// one street or two carriageways, a loop through its own start, a lollipop, a figure-eight, a
// journey calling at a stop twice, a stretch run twice the same way) is placed on the pass the
// bus is on, whether it drives, dwells, lays over, crawls, detours or its GPS wanders.
//
// A journey is the vehicle's dated vehicle journey and data frame on one shape (id and version
// stamp). Its tracker is kept as records (PassProgress.h) for the owner's checkpoint. Offsets are
// metres along the shape, times seconds of record time, speeds metres per second.
//
// Not thread-safe: the owning operator calls it under its mutex.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "operators/vehicle/records/VehicleActivity.h"
#include "operators/vehicle/vehicle-projection/PassProgress.h"
#include "operators/vehicle/vehicle-projection/ShapeEnds.h"
#include "platform/geodesy-binding/PackedShape.h"
#include "platform/geodesy-binding/ShapeProjector.h"
#include "records/JourneyShapeRecords.h"

namespace siriHandler {

using JourneyShape = com::orvik::qrl::pendar::lumo::main::JourneyShape;

struct PassSettings {
  // GPS noise of a position, in metres: 95 % of the positions of a bus lie within this of it.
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
  explicit PassMemory(const PassSettings& settings);

  // Where the position of `siri` on `shape` is shown. `passes` are the shape's nearest points to
  // the position, one per pass near it (one or more, as GIS::projectOntoShapePasses gives them);
  // the one shown is the pass the bus most likely is on, as the journey's tracker has it after
  // this report. A report no place of the bus explains (an outlier, a detour) is shown where the
  // last one was, or where it lies if that is ahead where the bus could have driven on the pass
  // it is on or the report is the journey's first; after an explained one, it is not the last one
  // shown for the next. So is a report, explained or not, whose passes are all other passes of the
  // bus's place, farther from it along the shape than on the ground (a fix beyond the end of a
  // shape that ends on a stretch it ran before, a detour near a later pass). A point behind the
  // last one shown by at most the hold (twice the 95 % radius of the journey's own noise, at most
  // `noise_m`: from the farthest ahead to the farthest behind its reports scatter) is shown there
  // too, so that GPS noise never brings back a stop the bus has passed. A record older than the
  // journey's newest is shown on the likeliest pass, or where the last one was if that is another
  // pass of the bus's place, and moves nothing.
  GIS::ShapePoint place(const VehicleActivity& siri, const JourneyShape& shape,
                        const GIS::PackedShape& packed, std::span<const GIS::ShapePoint> passes);

  // Of the passes near a position, the nearest this many are weighed: a shape that runs by one
  // place more often (a bad shape, a zig-zag) costs no more memory or time per report.
  static constexpr std::size_t kMostPasses = 8;
  // The places a journey's tracker keeps at most, the likeliest of them.
  static constexpr std::size_t kMostCells = 64;

  // Journeys remembered.
  std::size_t size() const { return static_cast<std::size_t>(memory_.journeys); }
  // The memory, for the owner's checkpoint.
  PassProgress& state() { return memory_; }
  const PassProgress& state() const { return memory_; }

 private:
  using Journey = JourneyProgress;
  // A report's position, and metres per degree of latitude and of longitude there.
  struct Report {
    Report(const VehicleActivity& siri, const GIS::PackedShape& shape);
    double latitude, longitude, north_m, east_m;
  };
  struct Cell {
    std::int64_t k;  // offset / cell_m_
    double cost;
    double strays;               // share of the reports its way here took for lone outliers
    int missed;                  // the last reports its way here took for outliers, at most 2
    double latitude, longitude;  // the shape's point there
    bool stood = false;          // its way here stood at the last report
    double speed = 0;            // how fast its way here drove since the report before
  };

  Journey& findOrMake(const VehicleActivity& siri, const JourneyShape& shape, bool& made);
  static Journey fresh(const VehicleActivity& siri, const JourneyShape& shape);
  // The journey's place of least cost, or none.
  static const PassCell* likeliestOf(const Journey& j);
  // The journey's GPS noise as its reports tell: the report's distance off the pass the bus is on
  // (the pass nearest its likeliest place), and how far it lies behind that place, weigh in; a
  // report farther off than positionNoise does not.
  void learnNoise(Journey& j, const PassCell* likeliest,
                  std::span<const GIS::ShapePoint> passes) const;
  // The standard deviation the journey's reports are weighed by.
  double sigmaOf(const Journey& j) const;
  // What a report that fits nothing costs the journey, by how often the reports of its likeliest
  // place's way there strayed.
  static double outlierOf(const PassCell* likeliest);
  // Whether the report, which costs `fitted` at c, strays on the way to c from `way`.
  void countStray(Cell& c, const Cell& way, double fitted) const;
  // The cost of the report for a bus at the shape's point (latitude, longitude): how far the
  // report lies from it, at most an outlier's cost.
  double fit(double latitude, double longitude, const Report& r) const;
  // Metres on the ground between two points (places, passes), at the report's latitude.
  template <class A, class B>
  static double apart(const A& a, const B& b, const Report& r) {
    return std::hypot((a.latitude - b.latitude) * r.north_m,
                      (a.longitude - b.longitude) * r.east_m);
  }
  void seed(Journey& j, const ShapeEnds& ends, const GIS::PackedShape& shape, const Report& report,
            std::span<const GIS::ShapePoint> passes);
  // The journey's report before this one: none, one its likeliest place explained, or one it
  // took for an outlier or a detour.
  enum class Before { kNothing, kExplained, kUnexplained };
  void track(Journey& j, const ShapeEnds& ends, const GIS::PackedShape& shape, const Report& report,
             double lag_s, Before before, std::span<const GIS::ShapePoint> passes);
  void addCellsNear(const ShapeEnds& ends, const GIS::PackedShape& shape,
                    std::span<const GIS::ShapePoint> passes);
  void sortCells();
  void keep(Journey& j, const ShapeEnds& ends);
  // The grid: offset k * cell_m_, the last one at the shape's end.
  std::int64_t cellOf(double offset) const;
  double offsetOf(std::int64_t k, const ShapeEnds& ends) const;
  GIS::ShapePoint shownPass(Journey& j, const ShapeEnds& ends, const Report& report, double now_s,
                            Before before, std::span<const GIS::ShapePoint> passes);
  // `point`, or the last place shown where the point lies at most the hold behind it; with
  // `progress`, the place later reports are held behind.
  GIS::ShapePoint show(Journey& j, const GIS::ShapePoint& point, bool progress);
  void forgetIdle(std::int64_t seconds);

  const PassSettings settings_;
  const double sigma_m_;   // standard deviation of a position along each axis, at most
  double report_sigma_m_;  // the journey's, for the report at hand
  double report_outlier_;  // the journey's outlier cost, for the report at hand
  bool report_off_route_;  // the report at hand lies beyond the noise's 95 % radius off every pass
  const double cell_m_;    // the tracker's grid
  const double near_m_;    // how far along the shape from a pass a report still fits
  PassProgress memory_;
  // Kept to spare allocations per report.
  std::vector<Cell> before_, after_;
  // track's suffix minima of the cells before the report: of all, and of those whose way did not
  // stand.
  std::vector<std::size_t> suffix_, moving_suffix_;
  // track's cells within reach, cheapest first: those whose way drove at most kCruise_mps, within
  // cruising distance and beyond it, and those whose way drove faster.
  std::deque<std::size_t> cruising_, fast_, beyond_;
};

}  // namespace siriHandler
