#include "operators/vehicle/siri-sorted/SiriSorted.h"

namespace siriHandler {

SiriSorted::SiriSorted(FLQ::OperatorContext& context) : Functor(context) {}

bool SiriSorted::assign(const VehicleActivity& in, VehicleActivity& out) {
  out = in;
  return true;
}

FLQ_REGISTER_OPERATOR("siriHandler::SiriSorted", siriHandler::SiriSorted);

}  // namespace siriHandler
