// The text of one routing message for the operations center: an XML document of ours describing
// one stored DenormalizedForecast. Format (one line, UTF-8, attributes in this order):
//
//   <?xml version="1.0" encoding="UTF-8"?><routingMessage version="1"
//    vehicle="..." datedVehicleJourneyRef="..." dataFrameRef="..."><position
//    recordTime="T" latitude="R" longitude="R" projectedLatitude="R" projectedLongitude="R"
//    offset="R" distance="R" speed="R" atStop="..." onRoute="..." delay="..."
//    nearestStop="..."/><forecast time="T" offset="R" forecastTime="T"><stop ref="..." seq="N"
//    arrival="T" departure="T" confidence="R"/>...</forecast></routingMessage>
//
// T: ISO 8601 UTC with milliseconds, "2026-12-14T09:30:05.250Z" (nanoseconds cut to
// milliseconds). R: the shortest decimal that reads back to the same double ("NaN", "INF", "-INF"
// as in XML Schema). Every text is escaped: & < > " ' as entities, tab, line feed and carriage
// return as character references; other control characters, which XML 1.0 cannot carry, become
// U+FFFD. Stops in the forecast's order. position is the projected position (offset its
// projectedOffset, latitude and longitude as reported); forecast/@offset is the forecast's own.
#pragma once

#include <string>

#include "operators/eta/records/DenormalizedForecast.h"

namespace kyv {

std::string routingMessageXml(const com::orvik::qrl::pendar::lumo::main::DenormalizedForecast& f);
// `t` as ISO 8601 UTC with milliseconds.
std::string isoUtc(const FLQ::timestamp& t);

}  // namespace kyv
