/*
 * Registers the stop join under its kind name so the operator registry finds it.
 */
#include "operators/vehicle/vehicle-projection/StopAnnotatedProjectedSiri.h"

namespace siriHandler {

FLQ_REGISTER_OPERATOR("siriHandler::StopAnnotatedProjectedSiri",
                      siriHandler::StopAnnotatedProjectedSiri);

}  // namespace siriHandler
