// Settings of the projection road's operators as a small city deploys them; shared by the tests
// and the benchmark.
#pragma once

#include <map>
#include <string>

namespace siriHandler::testing {

inline const std::map<std::string, std::string> kJoin = {{"windowCountLHS", "0"},
                                                         {"triggerCountLHS", "1"},
                                                         {"windowCountRHS", "1"},
                                                         {"triggerCountRHS", "1"}};

// Constants of the validation operator, several of which the stream test checks against its rows.
// An off-route row carries offRouteText and offRouteSpeed (-4). A row whose atStop equals
// atStopText gets nearStopAlongRouteFlag. With validateAllPositions false, every other row gets
// notValidatedFlag. The off-route log line is offRouteLogSource in brackets, followed by
// offRouteMessageKey.
inline const std::map<std::string, std::string> kValidation = {
    {"notAtStopText", "N"},
    {"atStopText", "A"},
    {"onRouteDistance", "50"},
    {"offRouteText", "off"},
    {"onRouteText", "on"},
    {"firstReportSpeed", "0"},
    {"newJourneySpeed", "0"},
    {"unratedSpeed", "0"},
    {"maxReportGap", "120"},
    {"offRouteDistance", "100"},
    {"offRouteSpeed", "-4"},
    {"minimumSpeed", "0"},
    {"backwardTolerance", "20"},
    {"backwardMoveSpeed", "-5"},
    {"slowMoveSpeed", "-6"},
    {"vehicleTimeout", "3600"},
    {"validateAllPositions", "false"},
    {"stopCountLimit", "1"},
    {"alongRouteStopDistance", "20"},
    {"nearStopAlongRouteFlag", "nearAlong"},
    {"straightStopDistance", "30"},
    {"distanceElementIndex", "0"},
    {"nearStopStraightFlag", "nearStraight"},
    {"noStopNearbyFlag", "noStop"},
    {"noStopNearbyStopID", "-"},
    {"tooFewStopsFlag", "tooFew"},
    {"tooFewStopsStopID", "?"},
    {"notValidatedFlag", "notValidated"},
    {"notValidatedStopID", ""},
    {"offRouteLogSource", "offRoute"},
    {"offRouteMessageKey", "BQRZW0054E"},
    {"decreasingOffsetLogSource", "decreasing"},
    {"decreasingOffsetMessageKey", "BQRZW0057E"},
    {"noStopNearbyLogSource", "noStop"},
    {"noStopNearbyMessageKey", "BQRZW0029E"},
    {"tooFewStopsLogSource", "tooFew"},
    {"tooFewStopsMessageKey", "BQRZW0030E"},
    {"initialVehicles", "{}"}};

// Constants of the bus-position operator. The stream test expects onRoute false for the report
// pushed 200 m off the road and true elsewhere, and each record's offset to equal the validated
// row's projected offset.
inline const std::map<std::string, std::string> kBusPosition = {{"onRouteDistance", "50"},
                                                                {"offRouteValue", "false"},
                                                                {"onRouteValue", "true"},
                                                                {"maxError", "2"},
                                                                {"countRestart", "0"},
                                                                {"countLogSource", "BusPosition"},
                                                                {"countMessageKey", "BQRZW0025I"},
                                                                {"countInitial", "0"},
                                                                {"countMaximum", "1000000000"}};

}  // namespace siriHandler::testing
