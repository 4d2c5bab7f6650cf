// Which part of the simulated city a forecast stop speaks for, so that the accuracy can be judged
// apart on the corridor's shared links, on links of one pattern, and across the day's incident.
//
// A forecast stop's link is the stop link by which its journey's pattern reaches that stop: shared
// when several journey patterns of the city run it, single when only its own does, none for a
// journey's first stop or a journey or stop the day does not know. A forecast stop goes through the
// incident when the position it rests on was recorded during the incident, its journey had not yet
// left the incident's stop link then (the true arrival at that link's end stop lies after it), and
// the stop is that end stop or one after it. Built once per simulated day; any thread.
#pragma once

#include <map>
#include <set>
#include <string>

#include "tools/service-day/ServiceSimulation.h"

namespace lumo::accuracy {

enum class LinkKind { kNone, kShared, kSingle };

class LinkSlices {
 public:
  // `city` and `day` must outlive the slices.
  LinkSlices(const serviceday::ServiceCity& city, const serviceday::SimulatedDay& day);

  LinkKind linkOf(const std::string& journey, const std::string& stop) const;
  bool throughIncident(const std::string& journey, const std::string& stop,
                       double position_time_s) const;

 private:
  // The journey's index in the day and the stop's place on its pattern; false when unknown.
  bool find(const std::string& journey, const std::string& stop, std::size_t& index,
            std::size_t& place) const;

  const serviceday::ServiceCity& city_;
  const serviceday::SimulatedDay& day_;
  std::map<std::string, std::size_t> journeys_;  // DatedVehicleJourneyRef -> index
  std::map<std::int64_t, int> patterns_of_;      // stop link -> patterns running it
};

}  // namespace lumo::accuracy
