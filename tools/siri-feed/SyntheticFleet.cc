#include "tools/siri-feed/SyntheticFleet.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace lumo::tools {
namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kMetresPerDegreeLat = 111320.0;
}  // namespace

SyntheticFleet::SyntheticFleet(const FleetOptions& options) : options_(options) {
  for (int v = 0; v < options_.vehicles; ++v) {
    int line = v % options_.lines;
    int on_line = v / options_.lines;
    int per_line = (options_.vehicles + options_.lines - 1) / options_.lines;
    vehicles_.push_back({line, options_.line_length_m * on_line / per_line, 1});
  }
}

void SyntheticFleet::advance(double seconds) {
  for (Vehicle& v : vehicles_) {
    v.offset_m += options_.speed_mps * seconds;
    if (v.offset_m >= options_.line_length_m) {
      v.offset_m -= options_.line_length_m;
      ++v.journey;
    }
  }
}

// Line k crosses the centre at angle k*180/lines degrees, with a gentle sine bend.
void SyntheticFleet::position(int line, double offset_m, double& lat, double& lon) const {
  double angle = kPi * line / options_.lines;
  double along = offset_m - options_.line_length_m / 2;
  double across = 150 * std::sin(offset_m / 700);
  double north = along * std::cos(angle) - across * std::sin(angle);
  double east = along * std::sin(angle) + across * std::cos(angle);
  lat = options_.centre_lat + north / kMetresPerDegreeLat;
  lon = options_.centre_lon +
        east / (kMetresPerDegreeLat * std::cos(options_.centre_lat * kPi / 180));
}

std::string isoUtc(std::int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::string SyntheticFleet::delivery(std::int64_t unix_seconds) const {
  std::string now = isoUtc(unix_seconds);
  std::string valid = isoUtc(unix_seconds + 60);
  char date[16];
  std::snprintf(date, sizeof date, "%.10s", now.c_str());
  std::string out;
  out.reserve(700 * vehicles_.size() + 400);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<Siri xmlns=\"http://www.siri.org.uk/siri\" version=\"2.0\">\n"
         " <ServiceDelivery>\n  <ResponseTimestamp>" + now + "</ResponseTimestamp>\n"
         "  <VehicleMonitoringDelivery version=\"2.0\">\n";
  char buf[1024];
  for (std::size_t i = 0; i < vehicles_.size(); ++i) {
    const Vehicle& v = vehicles_[i];
    double lat, lon;
    position(v.line, v.offset_m, lat, lon);
    std::snprintf(
        buf, sizeof buf,
        "   <VehicleActivity>\n"
        "    <RecordedAtTime>%s</RecordedAtTime>\n"
        "    <ValidUntilTime>%s</ValidUntilTime>\n"
        "    <MonitoredVehicleJourney>\n"
        "     <LineRef>%d</LineRef>\n"
        "     <DirectionRef>1</DirectionRef>\n"
        "     <FramedVehicleJourneyRef>\n"
        "      <DataFrameRef>%s</DataFrameRef>\n"
        "      <DatedVehicleJourneyRef>%d-%zu-%d</DatedVehicleJourneyRef>\n"
        "     </FramedVehicleJourneyRef>\n"
        "     <JourneyPatternRef>JP%d</JourneyPatternRef>\n"
        "     <VehicleLocation>\n"
        "      <Longitude>%.7f</Longitude>\n"
        "      <Latitude>%.7f</Latitude>\n"
        "     </VehicleLocation>\n"
        "     <Delay>PT%dS</Delay>\n"
        "     <InCongestion>false</InCongestion>\n"
        "     <VehicleRef>BUS%03zu</VehicleRef>\n"
        "     <MonitoredCall>\n"
        "      <VehicleAtStop>false</VehicleAtStop>\n"
        "     </MonitoredCall>\n"
        "    </MonitoredVehicleJourney>\n"
        "   </VehicleActivity>\n",
        now.c_str(), valid.c_str(), 10 + v.line, date, 10 + v.line, i, v.journey, v.line + 1, lon,
        lat, static_cast<int>(i % 7) * 30, i);
    out += buf;
  }
  out += "  </VehicleMonitoringDelivery>\n </ServiceDelivery>\n</Siri>\n";
  return out;
}

}  // namespace lumo::tools
