#include "operators/vehicle/vehicle-projection/ProjectedSiriDBSettings.h"

#include <string>

#include "operators/vehicle/projection-records/TextSetting.h"

namespace siriHandler {
namespace {

// A setting held in its own type: texts as written (a quoted one as a literal), numbers and
// switches by the runtime conversion, within `range` for a number.
template <class T>
void plain(const FLQ::OperatorContext& context, const std::string& name, T& value,
           const FLQ::ConstantRange<T>& range = {}) {
  if constexpr (std::is_same_v<T, FLQ::rstring> || std::is_same_v<T, FLQ::ustring>) {
    const std::string* text = context.findRTC(name);
    if (text == nullptr) {
      throw FLQ::FLQRuntimeOperatorException("missing runtime constant '" + name + "'",
                                             context.getName());
    }
    value = context.convertRTC<T>(name, *text);
  } else {
    value = textSetting<T>(context, name, range);
  }
}

}  // namespace

ProjectedSiriDBSettings ProjectedSiriDBSettings::read(const FLQ::OperatorContext& context) {
  ProjectedSiriDBSettings s;
  plain(context, "notAtStopText", s.notAtStopText);
  plain(context, "atStopText", s.atStopText);
  plain(context, "offRouteText", s.offRouteText);
  plain(context, "onRouteText", s.onRouteText);
  plain(context, "onRouteDistance", s.onRouteDistance);

  plain(context, "firstReportSpeed", s.firstReportSpeed);
  plain(context, "newJourneySpeed", s.newJourneySpeed);
  plain(context, "unratedSpeed", s.unratedSpeed);
  plain(context, "maxReportGap", s.maxReportGap);
  plain(context, "offRouteDistance", s.offRouteDistance);
  plain(context, "offRouteSpeed", s.offRouteSpeed);
  plain(context, "minimumSpeed", s.minimumSpeed);
  plain(context, "backwardTolerance", s.backwardTolerance);
  plain(context, "backwardMoveSpeed", s.backwardMoveSpeed);
  plain(context, "slowMoveSpeed", s.slowMoveSpeed);
  plain(context, "vehicleTimeout", s.vehicleTimeout, {.min = 1});

  plain(context, "validateAllPositions", s.validateAllPositions);
  plain(context, "stopCountLimit", s.stopCountLimit);
  plain(context, "alongRouteStopDistance", s.alongRouteStopDistance);
  plain(context, "nearStopAlongRouteFlag", s.nearStopAlongRouteFlag);
  plain(context, "straightStopDistance", s.straightStopDistance);
  plain(context, "distanceElementIndex", s.distanceElementIndex, {.min = 0, .max = 2});
  plain(context, "nearStopStraightFlag", s.nearStopStraightFlag);
  plain(context, "noStopNearbyFlag", s.noStopNearbyFlag);
  plain(context, "noStopNearbyStopID", s.noStopNearbyStopID);
  plain(context, "tooFewStopsFlag", s.tooFewStopsFlag);
  plain(context, "tooFewStopsStopID", s.tooFewStopsStopID);
  plain(context, "notValidatedFlag", s.notValidatedFlag);
  plain(context, "notValidatedStopID", s.notValidatedStopID);

  plain(context, "offRouteLogSource", s.offRouteLogSource);
  plain(context, "offRouteMessageKey", s.offRouteMessageKey);
  plain(context, "decreasingOffsetLogSource", s.decreasingOffsetLogSource);
  plain(context, "decreasingOffsetMessageKey", s.decreasingOffsetMessageKey);
  plain(context, "noStopNearbyLogSource", s.noStopNearbyLogSource);
  plain(context, "noStopNearbyMessageKey", s.noStopNearbyMessageKey);
  plain(context, "tooFewStopsLogSource", s.tooFewStopsLogSource);
  plain(context, "tooFewStopsMessageKey", s.tooFewStopsMessageKey);

  // Optional: descriptions written before it go on starting.
  if (context.findRTC("beyondLastStopDistance") != nullptr) {
    plain(context, "beyondLastStopDistance", s.beyondLastStopDistance, {.min = 0});
  }
  return s;
}

}  // namespace siriHandler
