// The vehicle category of the system: every bus position and every history record carries it, and
// the forecast library keys its trajectory histories by it.
#pragma once

#include "platform/runtime/Types.h"

namespace com::orvik::qrl::pendar::lumo::main {

// Always 1.
FLQ::int16 getCategory();

}  // namespace com::orvik::qrl::pendar::lumo::main
