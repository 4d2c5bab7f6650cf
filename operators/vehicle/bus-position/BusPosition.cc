/*
 * Turns each projected activity into one bus position record. The record copies the SIRI
 * identifiers, the shape ID and version and the projected offset and sequence number. It is marked
 * on or off route by comparing the projected distance with onRouteDistance. Before the record is
 * built, countRecord advances a checkpointed counter under the operator mutex and logs it, so the
 * log message always precedes the submit. All settings are read once in the constructor, and the
 * count and its maximum are the only declared state.
 */
#include "operators/vehicle/bus-position/BusPosition.h"

#include "lib/logging/ZWLogger.h"
#include "operators/vehicle/projection-records/VehicleCategory.h"

namespace siriHandler {

BusPosition::BusPosition(FLQ::OperatorContext& context) : Operator(context) {
  // Both float settings must convert and lie between 0 and 100000, or construction throws.
  onRouteDistance_ =
      context.requiredRTC<FLQ::float64>("onRouteDistance", {.min = 0, .max = 100000});
  initRTC("offRouteValue", offRouteValue_);
  initRTC("onRouteValue", onRouteValue_);
  maxError_ = context.requiredRTC<FLQ::float64>("maxError", {.min = 0, .max = 100000});
  initRTC("countRestart", countRestart_);
  initRTC("countLogSource", countLogSource_);
  initRTC("countMessageKey", countMessageKey_);
  initRTC("countInitial", count_);
  initRTC("countMaximum", max_uint64_);
  declareStateVariable("count", count_);
  declareStateVariable("max_uint64", max_uint64_);
  forwardWindowMarkers(true);
}

void BusPosition::process(const FLQ::Tuple& tuple, FLQ::uint32) {
  const ProjectedActivity& in = tuple.as<ProjectedActivity>();
  countRecord();

  const VehicleActivity& siri = in.route.siri;
  BusPositionRecord out;
  out.journeyPatternRef = siri.journeyPatternRef;
  out.datedVehicleJourneyRef = siri.datedVehicleJourneyRef;
  out.dataFrameRef = siri.dataFrameRef;
  out.vehicle = siri.vehicle;
  out.journeyShapeInJourneyPattern_ID = in.route.shape.journeyShapeInJourneyPattern_ID;
  out.shapeVersionTime = in.route.shape.shapeVersionTime;
  // NaN compares false, so a distance that is no number is off route.
  out.onRoute = onRouteDistance_ > in.pos.distance ? onRouteValue_ : offRouteValue_;
  out.offset = in.pos.offset;
  out.seqnum = in.pos.seqnum;
  out.time = siri.recordTime;
  out.category = com::orvik::qrl::pendar::lumo::main::getCategory();
  out.max_error = maxError_;
  submit(out, 0);
}

void BusPosition::countRecord() {
  FLQ::AutoPortMutex lock(mutex_, *this);
  // The wrap check comes before the increment, so the count reaches max_uint64 once and the next
  // record logs countRestart plus one: with maximum 2 and restart 10 the counts run 1, 2, 11.
  if (count_ == max_uint64_) count_ = countRestart_;
  ++count_;
  CountParam param;
  param.count = count_;
  ZWLogger::InfoMessage(countLogSource_, countMessageKey_, param);
}

FLQ_REGISTER_OPERATOR("siriHandler::BusPosition", siriHandler::BusPosition);

}  // namespace siriHandler
