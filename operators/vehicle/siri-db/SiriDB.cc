/*
 * Copies the shared fields of each VehicleActivity into a VehicleActivityRow. The boolean atStop
 * is written as one of two texts read from runtime constants in the constructor. Input fields that
 * are not copied, such as lineRef, do not reach the row.
 */
#include "operators/vehicle/siri-db/SiriDB.h"

namespace siriHandler {

SiriDB::SiriDB(FLQ::OperatorContext& context) : Functor(context) {
  // Both texts are required, and construction throws when either is missing, as the tests show.
  initRTC("atStopFalseText", atStopFalseText_);
  initRTC("atStopTrueText", atStopTrueText_);
}

bool SiriDB::assign(const VehicleActivity& in, VehicleActivityRow& out) {
  out.recordTime = in.recordTime;
  out.validTime = in.validTime;
  out.datedVehicleJourneyRef = in.datedVehicleJourneyRef;
  out.longitude = in.longitude;
  out.latitude = in.latitude;
  out.delay = in.delay;
  out.vehicle = in.vehicle;
  out.atStop = in.atStop ? atStopTrueText_ : atStopFalseText_;
  return true;
}

FLQ_REGISTER_OPERATOR("siriHandler::SiriDB", siriHandler::SiriDB);

}  // namespace siriHandler
