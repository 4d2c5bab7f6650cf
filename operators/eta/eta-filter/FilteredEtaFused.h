// forecastSink::FilteredEtaFused: thins the fused forecasts (EtaForecast, input 0 -> output 0) per
// vehicle. A vehicle's first forecast passes; a later one passes only when the whole seconds of its
// time exceed those of the last forecast passed for that vehicle by more than forwardIntervalSecs.
// A closed gate (filterGateValue < filterGateThreshold) drops every forecast. Every forecast is
// counted in total_forecast, every held-back one in filtered_forecast; with logFilteredForecasts
// each held-back forecast logs ZWLogger::InfoMessage(filterStatsSource, filterStatsMessageId,
// ForecastFilterStats{filtered_forecast, total_forecast}). A counter equal to max_uint64 restarts
// from its restart setting before it is incremented. Forwarded forecasts go out unchanged.
//
// Runtime constants, all required, converted once at construction (a bad text fails start-up
// naming the operator and the constant):
//   totalForecastRestart (uint64), filterGateThreshold (int32), filterGateValue (int32 as text),
//   firstForecastPort (uint32, must be 0), forwardIntervalSecs (int32 as text, -86400 to 86400;
//   a negative one passes every forecast), laterForecastPort (uint32, must be 0),
//   filteredForecastRestart (uint64),
//   logFilteredForecasts (boolean as text), filterStatsSource, filterStatsMessageId (text), and
//   the initial values of the state variables: initialForecastHistory (map<ustring,int64> literal),
//   initialFilteredForecast, initialTotalForecast, initialMaxUint64 (uint64).
//
// State variables, checkpointed in this order: forecastHistory (vehicle -> seconds of the last
// forecast passed; never pruned, one entry per vehicle seen), filtered_forecast, total_forecast,
// max_uint64.
//
// Threads: with inputs on several threads each forecast (counting, lookup, submission, log line)
// is handled under the operator mutex. The first final marker is forwarded once.
#pragma once

#include "operators/eta/records/EtaRecords.h"
#include "platform/runtime/Map.h"
#include "platform/runtime/Operator.h"

namespace forecastSink {

class FilteredEtaFused : public FLQ::Operator {
 public:
  explicit FilteredEtaFused(FLQ::OperatorContext& context);

  void process(const FLQ::Tuple& tuple, FLQ::uint32 port) override;
  using Operator::process;

 private:
  void count(FLQ::uint64& counter, FLQ::uint64 restart) const;

  // Settings.
  FLQ::uint64 totalForecastRestart_ = 0;
  FLQ::int32 filterGateThreshold_ = 0;
  FLQ::int32 filterGateValue_ = 0;
  FLQ::uint32 firstForecastPort_ = 0;
  FLQ::int32 forwardIntervalSecs_ = 0;
  FLQ::uint32 laterForecastPort_ = 0;
  FLQ::uint64 filteredForecastRestart_ = 0;
  bool logFilteredForecasts_ = false;
  FLQ::rstring filterStatsSource_;
  FLQ::rstring filterStatsMessageId_;

  // State variables.
  FLQ::map<FLQ::ustring, FLQ::int64> forecastHistory;
  FLQ::uint64 filtered_forecast = 0;
  FLQ::uint64 total_forecast = 0;
  FLQ::uint64 max_uint64 = 0;

  FLQ::Mutex mutex_;
};

}  // namespace forecastSink
