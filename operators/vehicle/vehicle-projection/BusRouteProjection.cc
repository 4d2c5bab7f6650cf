/*
 * Projects each incoming record's reported position onto its journey shape and emits the record
 * with that projection. process takes the operator mutex, calls project, and submits the reused
 * output record only when project succeeds; otherwise it bumps the invalid counter. project checks
 * the position, unpacks the packed shape, gathers the nearby passes into the reused candidates_
 * buffer and lets passes_ choose one, leaving the result in projection_ (the state variable Out).
 * Settings are read once, at construction, and never change.
 */
#include "operators/vehicle/vehicle-projection/BusRouteProjection.h"

#include <cmath>
#include <exception>
#include <type_traits>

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

BusRouteProjection::BusRouteProjection(FLQ::OperatorContext& context)
    : Operator(context), settings_(readSettings(context)), passes_(settings_.passes) {
  initRTC("initialProjection", projection_);
  declareStateVariable("Out", projection_);
  declareStateVariable("Passes", passes_.state());
  forwardWindowMarkers(true);
  invalid_.setValue(0);
  choices_.setValue(0);
  journeys_.setValue(0);
}

BusRouteProjection::Settings BusRouteProjection::readSettings(const FLQ::OperatorContext& context) {
  Settings s;
  // The current field value is passed as the fallback, so a constant that is not given keeps the
  // Settings default.
  auto optional = [&]<class T>(const char* name, T& value, const FLQ::ConstantRange<T>& range) {
    value = context.optionalRTC<T>(name, value, range);
  };
  optional("onRouteDistance", s.on_route_m, {.min = 0, .max = 100000});
  optional("positionNoise", s.passes.noise_m, {.min = 0, .max = 100000});
  optional("maxSpeed", s.passes.max_speed_mps, {.min = 0, .max = 100});
  optional("vehicleTimeout", s.passes.forget_after_s, {.min = 1, .max = 86400});
  return s;
}

void BusRouteProjection::process(const FLQ::Tuple& tuple, FLQ::uint32) {
  const RouteAnnotatedActivity& in = tuple.as<RouteAnnotatedActivity>();
  // The lock covers projection and submission, because out_, projection_, candidates_ and passes_
  // are shared by every thread.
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
      const GIS::PackedShape shape(in.shape.shape);
      GIS::ShapePoint point =
          GIS::projectOntoShapePasses(shape, siri.latitude, siri.longitude, settings_.on_route_m,
                                      candidates_, PassMemory::kMostPasses);
      // A NaN distance or offset from the binding counts as not projected and is logged below as a
      // bad shape.
      projected = !std::isnan(point.distance) && !std::isnan(point.offset);
      if (projected) {
        // Only when no pass lies within onRouteDistance is the search widened to the nearest
        // distance plus positionNoise, e.g. nearest 70 m with noise 50 gives 120 m.
        if (candidates_.empty() && point.distance >= settings_.on_route_m) {
          // Off the route (GPS noise, a detour): the passes about as near as the nearest one (out
          // and back over one street or two carriageways, both lie about as far) are weighed too.
          GIS::projectOntoShapePasses(shape, siri.latitude, siri.longitude,
                                      point.distance + settings_.passes.noise_m, candidates_,
                                      PassMemory::kMostPasses);
        }
        // The tracker always gets at least one candidate: the nearest point when no pass was
        // found.
        if (candidates_.empty()) candidates_.push_back(point);
        if (candidates_.size() > 1) choices_.incrementValue();
        point = passes_.place(siri, in.shape, shape, candidates_);
      }
      // Updated whenever the shape unpacks, even if the point came back NaN.
      journeys_.setValue(static_cast<FLQ::int64>(passes_.size()));
      projection_ = projectionOf(point);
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

// Registers the operator under this name.
FLQ_REGISTER_OPERATOR("siriHandler::BusRouteProjection", siriHandler::BusRouteProjection);

}  // namespace siriHandler
