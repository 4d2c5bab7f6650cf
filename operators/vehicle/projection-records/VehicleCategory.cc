/*
 * Supplies the single vehicle category the system uses: the constant 1.
 */
#include "operators/vehicle/projection-records/VehicleCategory.h"

namespace com::orvik::qrl::pendar::lumo::main {

FLQ::int16 getCategory() { return 1; }

}  // namespace com::orvik::qrl::pendar::lumo::main
