// A whole simulation from its options: the city, and for each service day its timetable, its
// true run and its vehicles' reports. synthetic-city writes the timetables; siri-feed play plays
// the reports and writes the runs as ground truth. The same options give the same simulation.
// Built once, immutable; any thread.
#pragma once

#include <vector>

#include "tools/service-day/DayReports.h"
#include "tools/service-day/DayRun.h"
#include "tools/service-day/DayTimetable.h"
#include "tools/service-day/ServiceCity.h"
#include "tools/service-day/ServiceDayOptions.h"

namespace lumo::serviceday {

struct SimulatedDay {
  DayTimetable timetable;
  DayRun run;
  std::vector<VehicleReport> reports;  // by time
};

class ServiceSimulation {
 public:
  explicit ServiceSimulation(const ServiceDayOptions& options);

  const ServiceDayOptions& options() const { return options_; }
  const ServiceCity& city() const { return city_; }
  const std::vector<SimulatedDay>& days() const { return days_; }

 private:
  ServiceDayOptions options_;
  ServiceCity city_;
  std::vector<SimulatedDay> days_;
};

}  // namespace lumo::serviceday
