// The delivery written (SIRI 2.0 VehicleMonitoring), one VehicleActivity per report:
//   RecordedAtTime      the report's time, UTC with milliseconds
//   ValidUntilTime      one minute later
//   LineRef, DirectionRef (1), FramedVehicleJourneyRef (DataFrameRef = the service date,
//   DatedVehicleJourneyRef), JourneyPatternRef, VehicleLocation (Longitude, Latitude, 7 decimals),
//   Delay               the schedule deviation as xs:duration
//   InCongestion (false), VehicleRef, MonitoredCall/VehicleAtStop
#include "tools/siri-feed/ReportDelivery.h"

#include <cmath>
#include <cstdio>

#include "tools/siri-feed/SyntheticFleet.h"

namespace lumo::tools {

// Rounds the magnitude to whole milliseconds first and adds the sign after: -3 gives "-PT3.000S",
// and 75.2504 gives "PT75.250S".
std::string xsDuration(double seconds) {
  const long long ms = std::llround(std::abs(seconds) * 1000);
  char text[48];
  // A negative value that rounds to 0 ms is written "PT0.000S", without a minus.
  std::snprintf(text, sizeof text, "%sPT%lld.%03lldS", seconds < 0 && ms > 0 ? "-" : "", ms / 1000,
                ms % 1000);
  return text;
}

std::string reportDelivery(const serviceday::ServiceCity& city, const serviceday::SimulatedDay& day,
                           const std::vector<const serviceday::VehicleReport*>& reports,
                           double now_s) {
  // Converts seconds to rounded integer milliseconds, the unit isoUtc() takes.
  const auto ms = [](double s) { return static_cast<std::int64_t>(std::llround(s * 1000)); };
  std::string out;
  // Leaves room for about 760 bytes per report plus the envelope, so appending rarely reallocates.
  out.reserve(760 * reports.size() + 300);
  out +=
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<Siri xmlns=\"http://www.siri.org.uk/siri\" version=\"2.0\">\n"
      " <ServiceDelivery>\n  <ResponseTimestamp>" +
      isoUtc(ms(now_s)) +
      "</ResponseTimestamp>\n"
      "  <VehicleMonitoringDelivery version=\"2.0\">\n";
  char buf[1280];
  for (const serviceday::VehicleReport* r : reports) {
    // The report's journey indexes the day's timetable, and the journey's line indexes the city's
    // lines.
    const serviceday::PlannedJourney& j = day.timetable.journeys[r->journey];
    const serviceday::ServiceLine& line = city.lines()[static_cast<std::size_t>(j.line)];
    // Each VehicleActivity is formatted into buf and then appended. ValidUntilTime is computed in
    // integer milliseconds, so it is exactly 60000 ms after RecordedAtTime.
    std::snprintf(buf, sizeof buf,
                  "   <VehicleActivity>\n"
                  "    <RecordedAtTime>%s</RecordedAtTime>\n"
                  "    <ValidUntilTime>%s</ValidUntilTime>\n"
                  "    <MonitoredVehicleJourney>\n"
                  "     <LineRef>%s</LineRef>\n"
                  "     <DirectionRef>1</DirectionRef>\n"
                  "     <FramedVehicleJourneyRef>\n"
                  "      <DataFrameRef>%s</DataFrameRef>\n"
                  "      <DatedVehicleJourneyRef>%s</DatedVehicleJourneyRef>\n"
                  "     </FramedVehicleJourneyRef>\n"
                  "     <JourneyPatternRef>%s</JourneyPatternRef>\n"
                  "     <VehicleLocation>\n"
                  "      <Longitude>%.7f</Longitude>\n"
                  "      <Latitude>%.7f</Latitude>\n"
                  "     </VehicleLocation>\n"
                  "     <Delay>%s</Delay>\n"
                  "     <InCongestion>false</InCongestion>\n"
                  "     <VehicleRef>%s</VehicleRef>\n"
                  "     <MonitoredCall>\n"
                  "      <VehicleAtStop>%s</VehicleAtStop>\n"
                  "     </MonitoredCall>\n"
                  "    </MonitoredVehicleJourney>\n"
                  "   </VehicleActivity>\n",
                  isoUtc(ms(r->time_s)).c_str(), isoUtc(ms(r->time_s) + 60 * 1000).c_str(),
                  line.line_ref.c_str(), day.timetable.date.c_str(), j.ref.c_str(),
                  line.journey_pattern_ref.c_str(), r->position.longitude, r->position.latitude,
                  xsDuration(r->delay_s).c_str(), serviceday::vehicleName(j.vehicle).c_str(),
                  r->at_stop ? "true" : "false");
    out += buf;
  }
  // Closes the envelope opened above even when `reports` is empty, which gives a delivery with no
  // VehicleActivity.
  out += "  </VehicleMonitoringDelivery>\n </ServiceDelivery>\n</Siri>\n";
  return out;
}

}  // namespace lumo::tools
