// One SIRI VehicleMonitoring delivery carrying simulated reports, possibly of several vehicles and
// several reports of one vehicle, in the order given.
#pragma once

#include <string>
#include <vector>

#include "tools/service-day/ServiceSimulation.h"

namespace lumo::tools {

// `reports` are of `day`; `now_s` (seconds since the epoch) is the ResponseTimestamp.
std::string reportDelivery(const serviceday::ServiceCity& city, const serviceday::SimulatedDay& day,
                           const std::vector<const serviceday::VehicleReport*>& reports,
                           double now_s);

// A schedule deviation in seconds as xs:duration with milliseconds: "PT75.250S", "-PT3.000S".
std::string xsDuration(double seconds);

}  // namespace lumo::tools
