// etaFused::PredictionBasedETA: the predicted-method producer of link travel records. It owns one
// registry of the arrival-time forecast library (AllJourneys), feeds it per journey pattern with
// the stops and milestones of the published shape and the trajectories of past journeys, hands it
// every on-route position, and turns each forecast returned into one EtaRecord per pair of
// consecutive stops ahead: (s_f, s_f+1), ..., (s_n-2, s_n-1) for first index f of n stops, all with
// the forecast's confidence, the position's journey, pattern, shape id and version, the predicted
// arrivals as whole seconds (0 ns, machine id 0), and this operator's methodId and expire.
//
// Ports: input 0 BusPositionRecord, input 1 JourneyMileStoneShape, input 2 VersionedJourneyHistory,
// input 3 JourneyStopShape; output 0 EtaRecord. Window markers are dropped; output 0 gets its final
// marker once all four inputs are final.
//
// Runtime constants: concurrency, siri_msg_speed, forecast_window, forecast_concurrency (text,
// uint32), forecast_pipeline (uint32, not 0), processStrategy, algorithm, mode, replace (text),
// forecastMetrics (boolean), history (text, uint16, not 0), cleanVehicleInterval (uint64),
// methodId, expire (uint32). The parameter table lists concurrency, bufferSize
// (getForecastBufferSize), processStrategy, forecastMetrics, algorithm, mode, history, replace,
// cleanVehicleInterval, methodId, expire, in this order. Only history, methodId and expire act:
// the forecast method ("KernelRegression", bandwidth 1.0), mode ("arrival"), replacement strategy
// ("random") and the sweep interval (3,600 s) are fixed. A bad or refused constant fails
// construction, naming the operator and the constant.
//
// Metrics: nHistoryTrajectories, the trajectories of past journeys handed to the library and not
// refused; nUpdateFailures (below).
//
// Failures: lists and trajectories the library refuses (it logs them) and positions it refuses as
// invalid_update are dropped without a word of this operator's; any other exception of the update
// is logged with its text (BQRZW0109E), counted in the metric nUpdateFailures, and the position
// dropped. An exception of the sweep of inactive vehicles (below) is logged with its text
// (BQRZW0110E); the forecast the update returned still goes out. Off-route positions never reach
// the library.
//
// Inactive vehicles: after an update call that returns, at most once per 3,600 s of wall clock
// (an interval that starts with the first such call; a clock stepping back sweeps at once), the
// registry drops the vehicles without a position since the previous sweep.
//
// Threads: with inputs on several threads every call into the registry, the sweep and the reading
// of the forecast returned happen under one mutex; records are built and submitted after it is
// released. Nothing is checkpointed.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "lib/forecast/AllJourneys.h"
#include "operators/eta/records/EtaRecords.h"
#include "operators/vehicle/projection-records/BusPositionRecord.h"
#include "platform/runtime/Operator.h"

namespace etaFused {

class PredictionBasedETA : public FLQ::Operator {
 public:
  explicit PredictionBasedETA(FLQ::OperatorContext& context);

  void process(const FLQ::Tuple& tuple, FLQ::uint32 port) override;
  using Operator::process;

 private:
  // What a forecast says of the stops ahead, copied out under the mutex.
  struct StopsAhead {
    std::vector<std::pair<std::string, std::int64_t>> stops;  // (stop id, predicted arrival)
    float confidence = 0;
  };

  void process_position_update(const FLQ::Tuple& tuple);
  void process_milestones(const FLQ::Tuple& tuple);
  void process_history(const FLQ::Tuple& tuple);
  void process_bus_stops(const FLQ::Tuple& tuple);
  // The sweep of inactive vehicles, when its interval has passed. Under the mutex.
  void sweepInactiveVehicles();
  void output_forecasts(const siriHandler::BusPositionRecord& position, const StopsAhead& ahead);
  void updateFailed(const siriHandler::BusPositionRecord& position, const char* what);
  void sweepFailed(const siriHandler::BusPositionRecord& position, const char* what);
  FLQ::int32 _etaId = 0;
  FLQ::uint32 _expire = 0;
  AllJourneys _journey;
  FLQ::Mutex _mutex;
  FLQ::int64 _lastCleanVehicleSecond = 0;
  FLQ::uint64 _cleanVehicleInterval = 3600;
  FLQ::Metric& nUpdateFailures_ = getCustomMetric("nUpdateFailures");
  FLQ::Metric& nHistoryTrajectories_ = getCustomMetric("nHistoryTrajectories");
};

}  // namespace etaFused
