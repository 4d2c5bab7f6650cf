#include "operators/vehicle/vehicle-projection/ProjectedSiriDBSettings.h"

#include <string>

#include "operators/vehicle/projection-records/TextSetting.h"

namespace siriHandler {
namespace {

// A setting held in its own type: texts as written (a quoted one as a literal), numbers and
// switches by the runtime conversion.
template <class T>
void plain(const FLQ::OperatorContext& context, const std::string& name, T& value) {
  if constexpr (std::is_same_v<T, FLQ::rstring> || std::is_same_v<T, FLQ::ustring>) {
    const std::string* text = context.findRTC(name);
    if (text == nullptr) {
      throw FLQ::FLQRuntimeOperatorException("missing runtime constant '" + name + "'",
                                             context.getName());
    }
    try {
      value = !text->empty() && text->front() == '"' ? FLQ::fromText<T>(*text) : T(*text);
    } catch (const FLQ::FLQRuntimeException& e) {
      throw FLQ::FLQRuntimeOperatorException(
          "runtime constant '" + name + "' is not a valid text: " + e.what(), context.getName());
    }
  } else {
    value = textSetting<T>(context, name);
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
  plain(context, "vehicleTimeout", s.vehicleTimeout);

  plain(context, "validateAllPositions", s.validateAllPositions);
  plain(context, "stopCountLimit", s.stopCountLimit);
  plain(context, "alongRouteStopDistance", s.alongRouteStopDistance);
  plain(context, "nearStopAlongRouteFlag", s.nearStopAlongRouteFlag);
  plain(context, "straightStopDistance", s.straightStopDistance);
  plain(context, "distanceElementIndex", s.distanceElementIndex);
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
    plain(context, "beyondLastStopDistance", s.beyondLastStopDistance);
  }
  if (!(s.beyondLastStopDistance >= 0)) {
    throw FLQ::FLQRuntimeOperatorException(
        "runtime constant 'beyondLastStopDistance' must be a number of metres not below 0",
        context.getName());
  }

  if (s.distanceElementIndex < 0 || s.distanceElementIndex > 2) {
    throw FLQ::FLQRuntimeOperatorException(
        "runtime constant 'distanceElementIndex' must be 0, 1 or 2, not " +
            std::to_string(s.distanceElementIndex),
        context.getName());
  }
  if (s.vehicleTimeout <= 0) {
    throw FLQ::FLQRuntimeOperatorException(
        "runtime constant 'vehicleTimeout' must be a number of seconds above 0, not " +
            std::to_string(s.vehicleTimeout),
        context.getName());
  }
  return s;
}

}  // namespace siriHandler
