// A small synthetic bus fleet: a few straight-ish lines through a city centre, vehicles driving
// along them at bus speed, and their positions as SIRI VehicleMonitoring deliveries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumo::tools {

struct FleetOptions {
  int lines = 4;
  int vehicles = 20;
  // Number of the fleet's first vehicle: its vehicles are BUS<first> to BUS<first + vehicles - 1>,
  // so that fleets started with disjoint ranges never share a vehicle or a journey.
  int first_vehicle = 0;
  double centre_lat = 47.3769;  // degrees
  double centre_lon = 8.5417;   // degrees
  double line_length_m = 6000;
  double speed_mps = 8;
  // Each line runs out to the city centre and back the same way over the same points (a journey
  // of line_length_m that passes every place twice), instead of across the city.
  bool out_and_back = false;
};

class SyntheticFleet {
 public:
  explicit SyntheticFleet(const FleetOptions& options);

  // Moves every vehicle `seconds` ahead; a vehicle at the end of its line starts a new journey.
  void advance(double seconds);
  // One VehicleMonitoring delivery with one VehicleActivity per vehicle, recorded at `unix_ms`
  // (milliseconds since 1970-01-01 UTC).
  std::string delivery(std::int64_t unix_ms) const;

  struct Vehicle {
    int number;  // the vehicle's number in BUS<number>
    int line;
    double offset_m;
    int journey;
  };
  const std::vector<Vehicle>& vehicles() const { return vehicles_; }
  // Position of `offset_m` along `line`, in degrees.
  void position(int line, double offset_m, double& lat, double& lon) const;

 private:
  FleetOptions options_;
  std::vector<Vehicle> vehicles_;
};

// UTC time with milliseconds as xs:dateTime, e.g. 2026-12-13T20:00:00.250Z.
std::string isoUtc(std::int64_t unix_ms);

}  // namespace lumo::tools
