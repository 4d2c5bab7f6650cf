/*
 * Builds the whole simulation in the constructor: the city once, then for each service date in
 * order its timetable, its true run and its reports. Each stage takes the previous one's output
 * and the same seed.
 */
#include "tools/service-day/ServiceSimulation.h"

namespace lumo::serviceday {

ServiceSimulation::ServiceSimulation(const ServiceDayOptions& options)
    : options_(options), city_(options.lines, options.seed) {
  for (const std::string& date : serviceDates(options_)) {
    SimulatedDay& day = days_.emplace_back();
    day.timetable = planDay(city_, options_, date);
    day.run = runDay(city_, day.timetable, options_.seed);
    day.reports = dayReports(city_, day.timetable, day.run, options_.seed);
  }
}

}  // namespace lumo::serviceday
