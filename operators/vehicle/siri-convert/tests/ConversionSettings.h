// Settings of the conversion for tests and benchmarks: a world-wide rectangle, no freshness test,
// delays as whole seconds. Callers override what their case is about.
#pragma once

#include <map>
#include <string>

namespace siriHandler::testing {

// Returns the default settings with `overrides` laid over them; with no argument the defaults come
// back unchanged.
inline std::map<std::string, std::string> conversionSettings(
    const std::map<std::string, std::string>& overrides = {}) {
  // The rectangle spans every latitude and longitude, so no finite position is dropped for its
  // place. A maxRecordLagSeconds of -1 turns the freshness test off. With a delayDivisor of
  // 1000000, PT1M30S comes out as "90"; a divisor of 1000 would give milliseconds instead.
  std::map<std::string, std::string> s = {{"dataFrameRefCount", "0"},
                                          {"dataFrameRefIndex", "0"},
                                          {"defaultDataFrameRef", ""},
                                          {"delayCount", "0"},
                                          {"noDelayText", "-"},
                                          {"delayCompareIndex", "0"},
                                          {"delayTrimChars", " "},
                                          {"delayDivisor", "1000000"},
                                          {"delayIndex", "0"},
                                          {"noDelayValue", "0"},
                                          {"missingDelayValue", "0"},
                                          {"cityNorth", "90"},
                                          {"citySouth", "-90"},
                                          {"cityEast", "180"},
                                          {"cityWest", "-180"},
                                          {"recordTimeFieldName", "RecordedAtTime"},
                                          {"validTimeFieldName", "ValidUntilTime"},
                                          {"maxRecordLagSeconds", "-1"},
                                          {"outOfCityLogSource", "SiriHandler"},
                                          {"outOfCityMessageKey", "BQRZW0008E"},
                                          {"initialIsInCity", "false"},
                                          {"initialIsValidTimeString", "false"},
                                          {"initialIsGood", "false"},
                                          {"initialMostRecentTs", "0"}};
  // Overrides are applied after the defaults, so a key given by the caller wins. operator[] also
  // adds keys the defaults lack, such as maxRecordLeadSeconds or the database settings.
  for (const auto& [k, v] : overrides) s[k] = v;
  // Each call builds a fresh map, so a caller may edit its copy without touching anyone else's.
  return s;
}

}  // namespace siriHandler::testing
