// One accepted position of a vehicle on its trip.
#pragma once

#include <cstdint>

struct Position {
  double offset;      // along the journey shape, in the unit of the route's milestones (metres)
  std::int64_t time;  // seconds of the clock of the position records
};
