/*
 * Registers the route join under its kind name for the operator registry.
 */
#include "operators/vehicle/vehicle-projection/RouteAnnotatedSiri.h"

namespace siriHandler {

FLQ_REGISTER_OPERATOR("siriHandler::RouteAnnotatedSiri", siriHandler::RouteAnnotatedSiri);

}  // namespace siriHandler
