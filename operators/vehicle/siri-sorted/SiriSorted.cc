/*
 * Constructor and registration for the pass-through SiriSorted filter.
 */
#include "operators/vehicle/siri-sorted/SiriSorted.h"

namespace siriHandler {

SiriSorted::SiriSorted(FLQ::OperatorContext& context) : Filter(context) {}

FLQ_REGISTER_OPERATOR("siriHandler::SiriSorted", siriHandler::SiriSorted);

}  // namespace siriHandler
