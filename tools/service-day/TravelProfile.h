// How slow traffic is at a time of day: the factor by which a link's free running time grows.
// Two smooth peaks, morning around 07:30 and evening around 17:00 UTC; 1 far from them.
//
// `congestion` is the true profile of a day; `morning` and `evening` scale its two peaks (1 on an
// ordinary day). `plannedCongestion` is what a timetable planner uses instead: the mean of the
// ordinary profile over the time band holding the time (bands 00:00-07:00, 07:00-09:30,
// 09:30-15:30, 15:30-18:30, 18:30-24:00), flat within a band and so off the true curve. Times are
// seconds after midnight (values outside a day are taken modulo one day). Pure; any thread.
#pragma once

namespace lumo::serviceday {

double congestion(double seconds_of_day, double morning = 1, double evening = 1);
double plannedCongestion(double seconds_of_day);

}  // namespace lumo::serviceday
