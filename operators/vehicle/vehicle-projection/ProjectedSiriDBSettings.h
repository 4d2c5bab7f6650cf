// The deployment settings of siriHandler::ProjectedSiriDB, read once at construction.
//
// Distances are metres (0 to 100000), speeds metres per second (-100 to 100; the negative ones
// are codes written into a row), times whole seconds (maxReportGap and vehicleTimeout from 1 to
// 86400); stopCountLimit is -1 or more (-1 and 0 alike: only an empty stop list is too few),
// distanceElementIndex 0 to 2. Numbers and switches may be
// quoted texts. beyondLastStopDistance may be left out (1000 m). A missing setting throws
// FLQRuntimeOperatorException naming the operator; a text that does not convert or a number out
// of its range is refused through OperatorContext::refuseRTC.
#pragma once

#include "platform/runtime/Operator.h"

namespace siriHandler {

struct ProjectedSiriDBSettings {
  // Row texts.
  FLQ::rstring notAtStopText, atStopText, offRouteText, onRouteText;
  FLQ::float64 onRouteDistance = 0;

  // Progress along the shape.
  FLQ::float64 firstReportSpeed = 0;
  FLQ::float64 newJourneySpeed = 0;
  // Speed of a report no newer than the vehicle's stored one.
  FLQ::float64 unratedSpeed = 0;
  FLQ::int64 maxReportGap = 0;
  FLQ::float64 offRouteDistance = 0;
  FLQ::float64 offRouteSpeed = 0;
  FLQ::float64 minimumSpeed = 0;
  FLQ::float64 backwardTolerance = 0;
  FLQ::float64 backwardMoveSpeed = 0;
  FLQ::float64 slowMoveSpeed = 0;
  // A vehicle whose stored report is this many seconds older than the newest report is forgotten.
  FLQ::int64 vehicleTimeout = 0;
  // A position more than this beyond the last stop of its stop list is said (optional, metres).
  FLQ::float64 beyondLastStopDistance = 1000;

  // Stop validity.
  FLQ::boolean validateAllPositions = false;
  FLQ::int32 stopCountLimit = 0;
  FLQ::float64 alongRouteStopDistance = 0;
  FLQ::rstring nearStopAlongRouteFlag;
  FLQ::float64 straightStopDistance = 0;
  FLQ::int32 distanceElementIndex = 0;
  FLQ::rstring nearStopStraightFlag, noStopNearbyFlag, tooFewStopsFlag, notValidatedFlag;
  FLQ::ustring noStopNearbyStopID, tooFewStopsStopID, notValidatedStopID;

  // Error messages: source text and message id of each.
  FLQ::rstring offRouteLogSource, offRouteMessageKey;
  FLQ::rstring decreasingOffsetLogSource, decreasingOffsetMessageKey;
  FLQ::rstring noStopNearbyLogSource, noStopNearbyMessageKey;
  FLQ::rstring tooFewStopsLogSource, tooFewStopsMessageKey;

  static ProjectedSiriDBSettings read(const FLQ::OperatorContext& context);
};

}  // namespace siriHandler
