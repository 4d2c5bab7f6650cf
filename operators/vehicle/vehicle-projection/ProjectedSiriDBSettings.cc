/*
 * Reads each ProjectedSiriDB setting once from the operator's runtime constants and returns them
 * as one value. Each required setting is fetched by name, most with a range, so a missing or
 * out-of-range one stops construction. beyondLastStopDistance alone is optional and keeps its
 * default of 1000 m.
 */
#include "operators/vehicle/vehicle-projection/ProjectedSiriDBSettings.h"

namespace siriHandler {
namespace {

// Distances from a shape or along it, in metres: up to 100 km, far beyond any honest value.
constexpr FLQ::ConstantRange<FLQ::float64> kMetres{.min = 0, .max = 100000};
// Speeds written into a row, in m/s; negative ones are the codes that mark a row's case.
constexpr FLQ::ConstantRange<FLQ::float64> kSpeed{.min = -100, .max = 100};
// Gaps and ages of reports, in whole seconds: at least 1, at most a day.
constexpr FLQ::ConstantRange<FLQ::int64> kSeconds{.min = 1, .max = 86400};

}  // namespace

ProjectedSiriDBSettings ProjectedSiriDBSettings::read(const FLQ::OperatorContext& context) {
  using FLQ::float64;
  using FLQ::int32;
  using FLQ::int64;
  using FLQ::rstring;
  using FLQ::ustring;
  ProjectedSiriDBSettings s;
  s.notAtStopText = context.requiredRTC<rstring>("notAtStopText");
  s.atStopText = context.requiredRTC<rstring>("atStopText");
  s.offRouteText = context.requiredRTC<rstring>("offRouteText");
  s.onRouteText = context.requiredRTC<rstring>("onRouteText");
  // assign writes onRouteText only when the distance is strictly below this, so a distance equal
  // to it counts as off route.
  s.onRouteDistance = context.requiredRTC<float64>("onRouteDistance", kMetres);

  s.firstReportSpeed = context.requiredRTC<float64>("firstReportSpeed", kSpeed);
  s.newJourneySpeed = context.requiredRTC<float64>("newJourneySpeed", kSpeed);
  s.unratedSpeed = context.requiredRTC<float64>("unratedSpeed", kSpeed);
  // A report more than this many seconds after the stored one restarts the track: with 300, a
  // report 301 s later gets newJourneySpeed.
  s.maxReportGap = context.requiredRTC<int64>("maxReportGap", kSeconds);
  // progress rates a report off route when its distance is not below this, and a NaN distance
  // fails that test too.
  s.offRouteDistance = context.requiredRTC<float64>("offRouteDistance", kMetres);
  s.offRouteSpeed = context.requiredRTC<float64>("offRouteSpeed", kSpeed);
  // A speed not at or above this, NaN included, is slow or backward and leaves the stored position
  // as it was.
  s.minimumSpeed = context.requiredRTC<float64>("minimumSpeed", kSpeed);
  s.backwardTolerance = context.requiredRTC<float64>("backwardTolerance", kMetres);
  s.backwardMoveSpeed = context.requiredRTC<float64>("backwardMoveSpeed", kSpeed);
  s.slowMoveSpeed = context.requiredRTC<float64>("slowMoveSpeed", kSpeed);
  // With 600, newest 1000 s and last sweep at 400, the sweep runs and drops vehicles stored before
  // 400.
  s.vehicleTimeout = context.requiredRTC<int64>("vehicleTimeout", kSeconds);

  s.validateAllPositions = context.requiredRTC<FLQ::boolean>("validateAllPositions");
  // validate counts a list of this many stops or fewer as too few, and an empty one always: 2
  // rejects lists of one or two stops.
  s.stopCountLimit = context.requiredRTC<int32>("stopCountLimit", {.min = -1});
  s.alongRouteStopDistance = context.requiredRTC<float64>("alongRouteStopDistance", kMetres);
  s.nearStopAlongRouteFlag = context.requiredRTC<rstring>("nearStopAlongRouteFlag");
  s.straightStopDistance = context.requiredRTC<float64>("straightStopDistance", kMetres);
  s.distanceElementIndex = context.requiredRTC<int32>("distanceElementIndex", {.min = 0, .max = 2});
  s.nearStopStraightFlag = context.requiredRTC<rstring>("nearStopStraightFlag");
  s.noStopNearbyFlag = context.requiredRTC<rstring>("noStopNearbyFlag");
  s.noStopNearbyStopID = context.requiredRTC<ustring>("noStopNearbyStopID");
  s.tooFewStopsFlag = context.requiredRTC<rstring>("tooFewStopsFlag");
  s.tooFewStopsStopID = context.requiredRTC<ustring>("tooFewStopsStopID");
  s.notValidatedFlag = context.requiredRTC<rstring>("notValidatedFlag");
  s.notValidatedStopID = context.requiredRTC<ustring>("notValidatedStopID");

  s.offRouteLogSource = context.requiredRTC<rstring>("offRouteLogSource");
  s.offRouteMessageKey = context.requiredRTC<rstring>("offRouteMessageKey");
  s.decreasingOffsetLogSource = context.requiredRTC<rstring>("decreasingOffsetLogSource");
  s.decreasingOffsetMessageKey = context.requiredRTC<rstring>("decreasingOffsetMessageKey");
  s.noStopNearbyLogSource = context.requiredRTC<rstring>("noStopNearbyLogSource");
  s.noStopNearbyMessageKey = context.requiredRTC<rstring>("noStopNearbyMessageKey");
  s.tooFewStopsLogSource = context.requiredRTC<rstring>("tooFewStopsLogSource");
  s.tooFewStopsMessageKey = context.requiredRTC<rstring>("tooFewStopsMessageKey");

  // Optional: descriptions written before it go on starting.
  s.beyondLastStopDistance =
      context.optionalRTC<float64>("beyondLastStopDistance", s.beyondLastStopDistance, kMetres);
  return s;
}

}  // namespace siriHandler
