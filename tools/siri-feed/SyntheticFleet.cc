/*
 * Simulates buses driving lines through a centre point and writes their positions as SIRI
 * VehicleMonitoring XML. The constructor sets each vehicle's start offset in metres. advance moves
 * every offset forward and counts wraps as journeys. delivery calls position for each vehicle and
 * formats one document stamped with the given time.
 */
#include "tools/siri-feed/SyntheticFleet.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace lumo::tools {
namespace {
constexpr double kPi = 3.14159265358979323846;
// Flat-earth scale, also used in position for longitude after scaling by cos(latitude).
constexpr double kMetresPerDegreeLat = 111320.0;
constexpr double kGoldenFraction = 0.6180339887498949;
}  // namespace

// Vehicle n drives line n % lines; the k-th vehicle of a line starts at the fraction k * 0.618...
// (mod 1) of it, which spreads the vehicles of one fleet and of fleets with other numbers along the
// line without two of them ever starting at the same place.
SyntheticFleet::SyntheticFleet(const FleetOptions& options) : options_(options) {
  for (int v = 0; v < options_.vehicles; ++v) {
    int number = options_.first_vehicle + v;
    int line = number % options_.lines;
    double fraction = std::fmod((number / options_.lines) * kGoldenFraction, 1.0);
    vehicles_.push_back({number, line, options_.line_length_m * fraction, 1});
  }
}

void SyntheticFleet::advance(double seconds) {
  for (Vehicle& v : vehicles_) {
    v.offset_m += options_.speed_mps * seconds;
    // Example at 8 m/s over 1 s: offset 5995 m becomes 6003 m, wraps back to 3 m, and the journey
    // number goes up by one.
    if (v.offset_m >= options_.line_length_m) {
      v.offset_m -= options_.line_length_m;
      ++v.journey;
    }
  }
}

// Line k crosses the centre at angle k*180/lines degrees, with a gentle sine bend; out and back,
// it turns at the centre.
void SyntheticFleet::position(int line, double offset_m, double& lat, double& lon) const {
  // With 6000 m, offset 4000 maps to 2000, so the second half retraces the first and the vehicle
  // turns where along is zero, at the centre.
  if (options_.out_and_back && offset_m > options_.line_length_m / 2) {
    offset_m = options_.line_length_m - offset_m;
  }
  double angle = kPi * line / options_.lines;
  double along = offset_m - options_.line_length_m / 2;
  // Sideways bend of up to 150 m, one wave every 2π·700 ≈ 4398 m of offset.
  double across = 150 * std::sin(offset_m / 700);
  double north = along * std::cos(angle) - across * std::sin(angle);
  double east = along * std::sin(angle) + across * std::cos(angle);
  lat = options_.centre_lat + north / kMetresPerDegreeLat;
  lon = options_.centre_lon +
        east / (kMetresPerDegreeLat * std::cos(options_.centre_lat * kPi / 180));
}

std::string isoUtc(std::int64_t unix_ms) {
  std::time_t t = static_cast<std::time_t>(unix_ms / 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char seconds[32];
  std::strftime(seconds, sizeof seconds, "%Y-%m-%dT%H:%M:%S", &tm);
  char buf[40];
  // Adds the milliseconds: 1250 ms gives 1970-01-01T00:00:01.250Z.
  std::snprintf(buf, sizeof buf, "%s.%03dZ", seconds, static_cast<int>(unix_ms % 1000));
  return buf;
}

std::string SyntheticFleet::delivery(std::int64_t unix_ms) const {
  std::string now = isoUtc(unix_ms);
  std::string valid = isoUtc(unix_ms + 60 * 1000);
  char date[16];
  // The first ten characters, the YYYY-MM-DD date, become DataFrameRef.
  std::snprintf(date, sizeof date, "%.10s", now.c_str());
  std::string out;
  out.reserve(700 * vehicles_.size() + 400);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<Siri xmlns=\"http://www.siri.org.uk/siri\" version=\"2.0\">\n"
         " <ServiceDelivery>\n  <ResponseTimestamp>" + now + "</ResponseTimestamp>\n"
         "  <VehicleMonitoringDelivery version=\"2.0\">\n";
  char buf[1024];
  for (const Vehicle& v : vehicles_) {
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
        "      <DatedVehicleJourneyRef>%d-%d-%d</DatedVehicleJourneyRef>\n"
        "     </FramedVehicleJourneyRef>\n"
        "     <JourneyPatternRef>JP%d</JourneyPatternRef>\n"
        "     <VehicleLocation>\n"
        "      <Longitude>%.7f</Longitude>\n"
        "      <Latitude>%.7f</Latitude>\n"
        "     </VehicleLocation>\n"
        "     <Delay>PT%dS</Delay>\n"
        "     <InCongestion>false</InCongestion>\n"
        "     <VehicleRef>BUS%03d</VehicleRef>\n"
        "     <MonitoredCall>\n"
        "      <VehicleAtStop>false</VehicleAtStop>\n"
        "     </MonitoredCall>\n"
        "    </MonitoredVehicleJourney>\n"
        "   </VehicleActivity>\n",
        now.c_str(), valid.c_str(), 10 + v.line, date, 10 + v.line, v.number, v.journey,
        v.line + 1, lon, lat, (v.number % 7) * 30, v.number);
    out += buf;
  }
  out += "  </VehicleMonitoringDelivery>\n </ServiceDelivery>\n</Siri>\n";
  return out;
}

}  // namespace lumo::tools
