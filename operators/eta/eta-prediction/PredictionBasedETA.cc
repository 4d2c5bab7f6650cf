// The prediction operator: records and positions go to the forecast registry as UTF-8 texts and
// plain vectors; a forecast comes back as one entry per stop of the pattern, in stop order, with
// the index of the first stop ahead of the vehicle (4294967295 when there is no trajectory to
// forecast from) and the predicted arrival (int64 seconds of the positions' clock) of each stop
// from there on. The pairs of consecutive entries from that index become the records.
#include "operators/eta/eta-prediction/PredictionBasedETA.h"

#include <exception>

#include "lib/logging/ZWLogger.h"
#include "operators/eta/eta-prediction/ForecastBufferSize.h"
#include "operators/eta/records/EtaMessageParams.h"
#include "operators/eta/records/VersionedJourneyHistory.h"
#include "platform/runtime/Cast.h"
#include "platform/runtime/Time.h"
#include "records/JourneyShapeRecords.h"

namespace etaFused {
namespace {

namespace lumo = com::orvik::qrl::pendar::lumo::main;
using siriHandler::BusPositionRecord;

// Forecast settings every journey pattern's model gets; the deployment's algorithm, mode and
// replace settings are only shown.
const char* const kForecastMethod = "KernelRegression";
const std::vector<double> kKernelBandwidth = {1.0};
const char* const kForecastMode = "arrival";
const char* const kReplacementStrategy = "random";
constexpr FLQ::uint64 kCleanVehicleInterval_s = 3600;

}  // namespace

PredictionBasedETA::PredictionBasedETA(FLQ::OperatorContext& context) : Operator(context) {
  const auto concurrency = getRTC<FLQ::uint32>("concurrency");
  const auto siri_msg_speed = getRTC<FLQ::uint32>("siri_msg_speed");
  const auto forecast_window = getRTC<FLQ::uint32>("forecast_window");
  // Both would fail later and silently: the buffer size divides by the first, and the library
  // refuses a history of 0 only when a journey is built, so every input would be swallowed.
  const auto forecast_pipeline = getRTC<FLQ::uint32>("forecast_pipeline", {.min = 1});
  const auto forecast_concurrency = getRTC<FLQ::uint32>("forecast_concurrency");
  const auto processStrategy = getRTC<FLQ::rstring>("processStrategy");
  const auto forecastMetrics = getRTC<FLQ::boolean>("forecastMetrics");
  const auto algorithm = getRTC<FLQ::rstring>("algorithm");
  const auto mode = getRTC<FLQ::rstring>("mode");
  const FLQ::uint32 history = getRTC<FLQ::uint16>("history", {.min = 1});
  const auto replace = getRTC<FLQ::rstring>("replace");
  const auto cleanVehicleInterval = getRTC<FLQ::uint64>("cleanVehicleInterval");
  const auto methodId = getRTC<FLQ::uint32>("methodId");
  const auto expire = getRTC<FLQ::uint32>("expire");

  parameters_.add("concurrency", concurrency);
  parameters_.add("bufferSize",
                  lumo::getForecastBufferSize(siri_msg_speed, forecast_window, forecast_pipeline,
                                              forecast_concurrency));
  parameters_.add("processStrategy", processStrategy);
  parameters_.add("forecastMetrics", forecastMetrics);
  parameters_.add("algorithm", algorithm);
  parameters_.add("mode", mode);
  parameters_.add("history", history);
  parameters_.add("replace", replace);
  parameters_.add("cleanVehicleInterval", cleanVehicleInterval);
  parameters_.add("methodId", methodId);
  parameters_.add("expire", expire);

  _etaId = static_cast<FLQ::int32>(methodId);
  _expire = expire;
  _lastCleanVehicleSecond = 0;
  _cleanVehicleInterval = kCleanVehicleInterval_s;
  _journey.initialize(kForecastMethod, {}, kKernelBandwidth, kForecastMode, history,
                      kReplacementStrategy);
  nUpdateFailures_.setValue(0);
  nHistoryTrajectories_.setValue(0);
}

void PredictionBasedETA::process(const FLQ::Tuple& tuple, FLQ::uint32 port) {
  switch (port) {
    case 0:
      process_position_update(tuple);
      break;
    case 1:
      process_milestones(tuple);
      break;
    case 2:
      process_history(tuple);
      break;
    case 3:
      process_bus_stops(tuple);
      break;
    default:
      break;
  }
}

// Refused lists and trajectories: the library has logged them.
void PredictionBasedETA::process_milestones(const FLQ::Tuple& tuple) {
  lumo::JourneyMileStoneShape r;
  r.assignFrom(tuple);
  std::vector<double> offsets;
  offsets.reserve(r.location.size());
  for (const auto& milestone : r.location) offsets.push_back(milestone.offset);
  const std::string journeyPatternRef = r.journeyPatternRef.toUTF8();
  try {
    FLQ::AutoPortMutex lock(_mutex, *this);
    _journey.read_milestones(journeyPatternRef, r.shapeVersionTime,
                             r.journeyShapeInJourneyPattern_ID, offsets);
  } catch (const invalid_milestones&) {
  }
}

void PredictionBasedETA::process_history(const FLQ::Tuple& tuple) {
  lumo::VersionedJourneyHistory r;
  r.assignFrom(tuple);
  const std::vector<int> trajectory(r.time.begin(), r.time.end());
  const std::string journeyPatternRef = r.journeyPatternRef.toUTF8();
  try {
    FLQ::AutoPortMutex lock(_mutex, *this);
    _journey.read_history(journeyPatternRef, r.shapeVersionTime, r.journeyShapeInJourneyPattern_ID,
                          r.category, trajectory);
    nHistoryTrajectories_.incrementValue(1);
  } catch (const invalid_history&) {
  }
}

void PredictionBasedETA::process_bus_stops(const FLQ::Tuple& tuple) {
  lumo::JourneyStopShape r;
  r.assignFrom(tuple);
  std::vector<std::string> ids;
  std::vector<double> offsets;
  ids.reserve(r.location.size());
  offsets.reserve(r.location.size());
  for (const auto& stop : r.location) {
    ids.push_back(stop.stopRef.toUTF8());
    offsets.push_back(stop.offset);
  }
  const std::string journeyPatternRef = r.journeyPatternRef.toUTF8();
  try {
    FLQ::AutoPortMutex lock(_mutex, *this);
    _journey.read_bus_stops(journeyPatternRef, r.shapeVersionTime,
                            r.journeyShapeInJourneyPattern_ID, ids, offsets);
  } catch (const invalid_bus_stops&) {
  }
}

void PredictionBasedETA::process_position_update(const FLQ::Tuple& tuple) {
  BusPositionRecord p;
  p.assignFrom(tuple);
  if (!p.onRoute) return;
  const VehicleJourneyRef journey(p.datedVehicleJourneyRef.toUTF8(), p.dataFrameRef.toUTF8());
  const std::string journeyPatternRef = p.journeyPatternRef.toUTF8();
  const std::string vehicle = p.vehicle.toUTF8();
  StopsAhead ahead;
  {
    FLQ::AutoPortMutex lock(_mutex, *this);
    const Forecast* forecast = nullptr;
    try {
      forecast = _journey.update(journeyPatternRef, vehicle, journey, p.shapeVersionTime,
                                 p.journeyShapeInJourneyPattern_ID, p.category, p.offset,
                                 p.time.getSeconds(), p.max_error);
    } catch (const invalid_update&) {
      return;  // logged by the library
    } catch (const std::exception& e) {
      updateFailed(p, e.what());
      return;
    } catch (...) {
      updateFailed(p, "an exception that is no std::exception");
      return;
    }
    try {
      sweepInactiveVehicles();
    } catch (const std::exception& e) {
      sweepFailed(p, e.what());
    } catch (...) {
      sweepFailed(p, "an exception that is no std::exception");
    }
    if (forecast == nullptr) return;
    // Indices in 64 bits: a first index of 4294967295 must not wrap past the last entry.
    const std::uint64_t n = forecast->_forecast.size();
    for (std::uint64_t i = forecast->_first_index; i < n; ++i) {
      ahead.stops.emplace_back(forecast->_forecast[i]._stopID, forecast->_forecast[i]._time);
    }
    ahead.confidence = static_cast<float>(forecast->_confidence);
  }
  output_forecasts(p, ahead);
}

void PredictionBasedETA::sweepInactiveVehicles() {
  const FLQ::int64 now = FLQ::Functions::Time::getTimestamp().getSeconds();
  if (_lastCleanVehicleSecond == 0) {
    _lastCleanVehicleSecond = now;
    return;
  }
  // Unsigned: a wall clock that stepped back gives a huge difference, and the sweep runs.
  if (static_cast<FLQ::uint64>(now - _lastCleanVehicleSecond) >= _cleanVehicleInterval) {
    _lastCleanVehicleSecond = now;
    _journey.remove_inactive_vehicles();
  }
}

void PredictionBasedETA::output_forecasts(const BusPositionRecord& position,
                                          const StopsAhead& ahead) {
  if (ahead.stops.size() < 2) return;
  lumo::EtaRecord r;
  r.datedVehicleJourneyRef = position.datedVehicleJourneyRef;
  r.journeyPatternRef = position.journeyPatternRef;
  r.journeyShapeInJourneyPattern_ID = position.journeyShapeInJourneyPattern_ID;
  r.shapeVersionTime = position.shapeVersionTime;
  r.methodId = static_cast<FLQ::uint32>(_etaId);
  r.expire = _expire;
  r.confidence = ahead.confidence;
  for (std::size_t i = 0; i + 1 < ahead.stops.size(); ++i) {
    r.beginStop.assign(ahead.stops[i].first);
    r.endStop.assign(ahead.stops[i + 1].first);
    r.beginTime = FLQ::timestamp(ahead.stops[i].second, 0, 0);
    r.endTime = FLQ::timestamp(ahead.stops[i + 1].second, 0, 0);
    submit(r, 0);
  }
}

void PredictionBasedETA::updateFailed(const BusPositionRecord& position, const char* what) {
  nUpdateFailures_.incrementValue();
  lumo::UpdateFailureParam param;
  param.vehicle = position.vehicle;
  param.journeyPatternRef = position.journeyPatternRef;
  param.reason = what;
  ZWLogger::ErrorMessage(getName(), "BQRZW0109E", param);
}

void PredictionBasedETA::sweepFailed(const BusPositionRecord& position, const char* what) {
  lumo::SweepFailureParam param;
  param.reason = what;
  param.vehicle = position.vehicle;
  ZWLogger::ErrorMessage(getName(), "BQRZW0110E", param);
}

FLQ_REGISTER_OPERATOR("etaFused::PredictionBasedETA", etaFused::PredictionBasedETA);

}  // namespace etaFused
