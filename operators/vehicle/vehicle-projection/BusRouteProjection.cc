#include "operators/vehicle/vehicle-projection/BusRouteProjection.h"

#include <cmath>
#include <exception>

#include "lib/logging/ZWLogger.h"
#include "operators/vehicle/projection-records/ProjectionMessageParams.h"
#include "platform/geodesy-binding/GeodesyBinding.h"
#include "records/ShapeMessageParams.h"

namespace siriHandler {
namespace {

constexpr const char* kBadShapeMessage = "BQRZW0026E";
constexpr const char* kBadPositionMessage = "BQRZW0008E";

bool isPosition(FLQ::float64 latitude, FLQ::float64 longitude) {
  return std::abs(latitude) <= 90 && std::abs(longitude) <= 180;  // false for NaN
}

}  // namespace

BusRouteProjection::BusRouteProjection(FLQ::OperatorContext& context) : Operator(context) {
  initRTC("initialProjection", projection_);
  declareStateVariable("Out", projection_);
  forwardWindowMarkers(true);
  invalid_.setValue(0);
}

void BusRouteProjection::process(const FLQ::Tuple& tuple, FLQ::uint32) {
  const RouteAnnotatedActivity& in = tuple.as<RouteAnnotatedActivity>();
  FLQ::AutoPortMutex lock(mutex_, *this);
  if (!project(in)) {
    invalid_.incrementValue();
    return;
  }
  out_.route = in;
  out_.pos = projection_;
  submit(out_, 0);
}

// True when projection_ now holds a projection of the record; otherwise the record has been logged.
bool BusRouteProjection::project(const RouteAnnotatedActivity& in) {
  const VehicleActivity& siri = in.siri;
  if (!isPosition(siri.latitude, siri.longitude)) {
    CoordinatesParam param;
    param.longitude = siri.longitude;
    param.latitude = siri.latitude;
    ZWLogger::ErrorMessage(getName(), kBadPositionMessage, param);
    return false;
  }
  bool projected = false;
  if (!in.shape.shape.empty()) {
    try {
      GIS::projPointToShapeVincentyOffset(in.shape.shape, siri.latitude, siri.longitude,
                                          projection_);
      projected = !std::isnan(projection_.distance) && !std::isnan(projection_.offset);
    } catch (const std::exception&) {
      // Reported below as a shape the binding cannot read.
    }
  }
  if (!projected) {
    com::orvik::qrl::pendar::lumo::main::ShapeSizeParam param;
    param.journeyPatternRef = in.shape.journeyPatternRef;
    param.pointCount = static_cast<FLQ::int32>(in.shape.location.size());
    param.shapeSize = (in.shape.shape.size() + 1) / 4;
    ZWLogger::ErrorMessage(getName(), kBadShapeMessage, param);
  }
  return projected;
}

FLQ_REGISTER_OPERATOR("siriHandler::BusRouteProjection", siriHandler::BusRouteProjection);

}  // namespace siriHandler
