// The timetable of one service day, as a real one is made. Each line departs from both ends of
// its route across the service window at a headway that changes with the time of day (headwayAt;
// the lines staggered by a fraction of the headway, the inbound direction by half a headway more).
// A line with a branch runs every second departure of each direction on it; a line with a short
// turn runs every second departure in the peaks on it. A journey's aimed times add a *planned*
// running time per link (the free time times the planned congestion of its departure's time band,
// TravelProfile.h) and a planned dwell of 20 s at each intermediate stop, rounded to whole minutes.
// Arrival and departure are aimed at the same instant at every stop. Departures after 24:00 (a
// window ending past midnight) belong to the day that started them: their aimed times are the
// next calendar day's instants.
//
// Vehicles run blocks: a line's journeys go, in departure order, to the vehicle that has been
// waiting longest at the terminal the journey starts from, a vehicle being free there 5 min (its
// layover) after its previous journey's aimed end; a new vehicle joins when none is free there.
// Vehicle v of line l is number 100 l + v ("BUS" with at least three digits), its k-th journey of
// the day (from 1) is "<10 + l>-<number>-<k>", the DatedVehicleJourneyRef; the day is the
// DataFrameRef and the date of its dated calls. The same options and date always give the same
// timetable. Pure; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/service-day/ServiceCity.h"
#include "tools/service-day/ServiceDayOptions.h"

namespace lumo::serviceday {

struct PlannedJourney {
  int line = 0;                 // the journey pattern: index into ServiceCity::lines()
  int vehicle = 0;              // the vehicle's number
  int vehicle_journey = 0;      // k: the vehicle's k-th journey of the day, from 1
  std::string ref;              // DatedVehicleJourneyRef
  std::vector<double> aimed_s;  // per stop, seconds since 1970-01-01 UTC
};

struct DayTimetable {
  std::string date;
  std::int64_t midnight_s = 0;
  std::vector<PlannedJourney> journeys;  // by line (10, 11, ...), then departure
};

DayTimetable planDay(const ServiceCity& city, const ServiceDayOptions& options,
                     const std::string& date);

// The seconds between two departures of a line at `seconds_of_day` (past 24:00 for a window
// ending after midnight): `base_s` off-peak, two thirds of it in the peaks (07:00-09:00,
// 16:00-18:30) and two and a half times it from 20:00, in whole minutes (at least one).
int headwayAt(int base_s, int seconds_of_day);
// True in the peaks of headwayAt.
bool inPeak(int seconds_of_day);

// The key of a journey's random draws: its pattern and its departure's minute of the service day.
std::uint64_t journeyKey(const DayTimetable& timetable, const PlannedJourney& journey);

// "BUS" and the number with at least three digits.
std::string vehicleName(int vehicle);

// The time the timetable has the journey at `offset_m` along its line: the aimed times of the
// stops around it, interpolated by offset (the first stop's time before it, the last's after it).
double scheduledTimeAt(const ServiceLine& line, const PlannedJourney& journey, double offset_m);

}  // namespace lumo::serviceday
