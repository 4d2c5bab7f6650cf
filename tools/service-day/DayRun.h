// How a service day really runs: the true times every journey of a day's timetable passes its
// stops, its off-route episode if it has one, the journeys cancelled and the day's incident.
//
// A link's running time is base × congestion(time of day it is entered; the day's peak scales) ×
// street factor × day factor × journey factor × link noise, plus the incident's delay. The day
// factor (lognormal, σ 0.08) and the two peak scales (lognormal, σ 0.2) are drawn per date, the
// journey factor (σ 0.06) per journey, the link noise (σ 0.05) per journey and link. The street
// factor is the street's own traffic, shared by every pattern on it: per stop link and date a
// lognormal (σ 0.12) drawn every 20 min, its logarithm interpolated linearly in between, so buses
// of any line entering one stop link close together are slowed alike. The incident blocks one
// stop link served by the most patterns (the shared corridor) for 20 min from a time drawn per date
// between 07:30 and 18:00: a bus entering it then is held 15 min at the start, falling linearly to
// 5 min at the end. At each intermediate stop the bus dwells 6 s plus an exponential time (mean
// 8 s × congestion, at most 120 s in all). A journey starts late by max(0, N(20 s, 40 s)), plus 2
// to 7 min for one journey in twelve, and never before its vehicle is back from its previous
// journey with 4 min to turn (so lateness carries over). One journey in 50 is cancelled: it stays
// in the timetable and never runs (no stop times, no reports). One journey in 25 leaves the route
// for 2 to 5 min, up to 200 to 400 m to one side, and comes back; its progress along the line goes
// on meanwhile. Draws are keyed by (seed, date, journeyKey), so a day's run depends only on them.
// The first stop's arrival is its departure, the last stop's departure its arrival. Pure; any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tools/service-day/DayTimetable.h"
#include "tools/service-day/ServiceCity.h"

namespace lumo::serviceday {

struct OffRoute {
  double start_s = 0;  // seconds since the epoch
  double duration_s = 0;
  double peak_m = 0;  // largest distance from the line
  double side = 1;    // +1 left of the running direction, -1 right
};

struct TrueJourney {
  bool cancelled = false;           // then no stop times
  std::vector<double> arrival_s;    // per stop, seconds since the epoch
  std::vector<double> departure_s;  // per stop
  std::optional<OffRoute> off_route;

  // Offset along the line at time `t` (seconds): at a stop while dwelling, uniform speed between
  // departure from one stop and arrival at the next; clamped to the first and last stop.
  double offsetAt(const ServiceLine& line, double t) const;
  // True while the bus stands at a stop (between a stop's arrival and departure, both included).
  bool atStop(double t) const;
  // Distance from the line at `t`, signed (+ left), a half sine over the off-route episode.
  double lateralAt(double t) const;
};

struct Incident {
  std::int64_t stop_link = 0;
  double start_s = 0;  // seconds since the epoch
  double duration_s = 1200;
  // The delay of a bus entering `stop_link` at `t` (0 outside the incident).
  double delayAt(std::int64_t link, double t) const;
};

struct DayRun {
  Incident incident;
  double day_factor = 1;
  double morning = 1;
  double evening = 1;
  std::vector<TrueJourney> journeys;  // one per timetable journey, same order
};

DayRun runDay(const ServiceCity& city, const DayTimetable& timetable, std::uint64_t seed);

}  // namespace lumo::serviceday
