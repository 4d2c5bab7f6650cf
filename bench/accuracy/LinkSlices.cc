/*
 * Classifies a forecast stop by the stop link its journey's pattern uses to reach it, and tests
 * whether the stop lies past the day's incident link. The constructor indexes journeys by ref and
 * counts, per stop link, the patterns that run it. Both queries go through find, which resolves a
 * journey and stop to the journey's index and the stop's place on its line.
 */
#include "bench/accuracy/LinkSlices.h"

#include <algorithm>

namespace lumo::accuracy {

LinkSlices::LinkSlices(const serviceday::ServiceCity& city, const serviceday::SimulatedDay& day)
    : city_(city), day_(day) {
  for (std::size_t i = 0; i < day.timetable.journeys.size(); ++i) {
    // A repeated ref keeps the later journey's index.
    journeys_[day.timetable.journeys[i].ref] = i;
  }
  for (const serviceday::ServiceLine& p : city.lines()) {
    // A pattern listing a link twice counts it twice.
    for (std::int64_t link : p.stop_links) ++patterns_of_[link];
  }
}

bool LinkSlices::find(const std::string& journey, const std::string& stop, std::size_t& index,
                      std::size_t& place) const {
  const auto j = journeys_.find(journey);
  if (j == journeys_.end()) return false;
  index = j->second;
  const auto& stops =
      city_.lines()[static_cast<std::size_t>(day_.timetable.journeys[index].line)].stop_refs;
  const auto s = std::find(stops.begin(), stops.end(), stop);
  if (s == stops.end()) return false;
  place = static_cast<std::size_t>(s - stops.begin());
  return true;
}

LinkKind LinkSlices::linkOf(const std::string& journey, const std::string& stop) const {
  std::size_t index = 0, place = 0;
  if (!find(journey, stop, index, place) || place == 0) return LinkKind::kNone;
  const auto& pattern =
      city_.lines()[static_cast<std::size_t>(day_.timetable.journeys[index].line)];
  // The stop at place 3 is reached by stop_links[2]; a count of 2 or more makes it shared.
  return patterns_of_.at(pattern.stop_links[place - 1]) > 1 ? LinkKind::kShared : LinkKind::kSingle;
}

bool LinkSlices::throughIncident(const std::string& journey, const std::string& stop,
                                 double position_time_s) const {
  const serviceday::Incident& incident = day_.run.incident;
  // The window is half-open: start_s counts, start_s + duration_s does not.
  if (position_time_s < incident.start_s ||
      position_time_s >= incident.start_s + incident.duration_s) {
    return false;
  }
  std::size_t index = 0, place = 0;
  if (!find(journey, stop, index, place)) return false;
  const auto& pattern =
      city_.lines()[static_cast<std::size_t>(day_.timetable.journeys[index].line)];
  const auto link =
      std::find(pattern.stop_links.begin(), pattern.stop_links.end(), incident.stop_link);
  if (link == pattern.stop_links.end()) return false;
  // Link index k runs from stop k to stop k+1, so an incident link at index 2 gives end 3.
  const std::size_t end = static_cast<std::size_t>(link - pattern.stop_links.begin()) + 1;
  const serviceday::TrueJourney& truth = day_.run.journeys[index];
  // The bus counts as not yet off the link while its true arrival at the end stop is still later
  // than the position.
  return place >= end && !truth.cancelled && truth.arrival_s[end] > position_time_s;
}

}  // namespace lumo::accuracy
