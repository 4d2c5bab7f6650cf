// The timetable of one service day, as a real one is made: every line departs from its first stop
// at a fixed headway across the service window (the lines staggered by a fraction of the headway),
// and a journey's aimed times add a *planned* running time per link (the free time times the
// planned congestion of its departure's time band, TravelProfile.h) and a planned dwell of 20 s at
// each intermediate stop, rounded to whole minutes. Arrival and departure are aimed at the same
// instant at every stop.
//
// Vehicles run blocks: a line's journeys go, in departure order, to the vehicle that has been free
// the longest, a vehicle being free 10 min (the run back to the first stop and its layover) after
// its journey's aimed end; a new vehicle joins when none is free. Vehicle v of line l is number
// 100 l + v ("BUS" with at least three digits), its k-th journey of the day (from 1) is
// "<10 + l>-<number>-<k>", the DatedVehicleJourneyRef; the day is the DataFrameRef and the date
// of its dated calls. The same options and date always give the same timetable. Pure; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/service-day/ServiceCity.h"
#include "tools/service-day/ServiceDayOptions.h"

namespace lumo::serviceday {

struct PlannedJourney {
  int line = 0;
  int vehicle = 0;              // the vehicle's number
  int vehicle_journey = 0;      // k: the vehicle's k-th journey of the day, from 1
  std::string ref;              // DatedVehicleJourneyRef
  std::vector<double> aimed_s;  // per stop, seconds since 1970-01-01 UTC
};

struct DayTimetable {
  std::string date;
  std::int64_t midnight_s = 0;
  std::vector<PlannedJourney> journeys;  // by line, then departure
};

DayTimetable planDay(const ServiceCity& city, const ServiceDayOptions& options,
                     const std::string& date);

// "BUS" and the number with at least three digits.
std::string vehicleName(int vehicle);

// The time the timetable has the journey at `offset_m` along its line: the aimed times of the
// stops around it, interpolated by offset (the first stop's time before it, the last's after it).
double scheduledTimeAt(const ServiceLine& line, const PlannedJourney& journey, double offset_m);

}  // namespace lumo::serviceday
