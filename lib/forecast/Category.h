// The vehicle category that keys the trajectory histories of a journey pattern. Every bus position
// and every history record of the system carries category 1.
#pragma once

#include <cstdint>

using category_t = std::int16_t;
