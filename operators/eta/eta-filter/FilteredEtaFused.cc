/*
 * Filters each EtaForecast under the operator mutex. The constructor converts the settings and
 * registers the four state variables. process counts the forecast, applies the gate and compares
 * its whole seconds with the vehicle's entry in forecastHistory. count restarts a counter that has
 * reached max_uint64. A passed forecast is submitted as the tuple received.
 */
#include "operators/eta/eta-filter/FilteredEtaFused.h"

#include <string>

#include "lib/logging/ZWLogger.h"
#include "operators/eta/records/ForecastFilterStats.h"

namespace forecastSink {
namespace {

namespace lumo = com::orvik::qrl::pendar::lumo::main;

// Output port setting `name`: the operator has one output, so only 0 is accepted.
FLQ::uint32 outputPortSetting(const FLQ::Operator& op, const std::string& name, FLQ::uint32 port) {
  // Any other port is refused through the context; the tests expect construction to fail with the
  // operator and the setting named.
  if (port != 0) {
    op.getContext().refuseGivenRTC(name, "0, the only output port");
  }
  return port;
}

}  // namespace

FilteredEtaFused::FilteredEtaFused(FLQ::OperatorContext& context) : Operator(context) {
  initRTC("totalForecastRestart", totalForecastRestart_);
  initRTC("filterGateThreshold", filterGateThreshold_);
  filterGateValue_ = getRTC<FLQ::int32>("filterGateValue");
  firstForecastPort_ =
      outputPortSetting(*this, "firstForecastPort", getRTC<FLQ::uint32>("firstForecastPort"));
  forwardIntervalSecs_ = getRTC<FLQ::int32>("forwardIntervalSecs", {.min = -86400, .max = 86400});
  laterForecastPort_ =
      outputPortSetting(*this, "laterForecastPort", getRTC<FLQ::uint32>("laterForecastPort"));
  initRTC("filteredForecastRestart", filteredForecastRestart_);
  logFilteredForecasts_ = getRTC<bool>("logFilteredForecasts");
  initRTC("filterStatsSource", filterStatsSource_);
  initRTC("filterStatsMessageId", filterStatsMessageId_);
  initRTC("initialForecastHistory", forecastHistory);
  initRTC("initialFilteredForecast", filtered_forecast);
  initRTC("initialTotalForecast", total_forecast);
  initRTC("initialMaxUint64", max_uint64);
  // Declaration order is the checkpoint order, and the initial values read above are what the
  // state starts from.
  declareStateVariable("forecastHistory", forecastHistory);
  declareStateVariable("filtered_forecast", filtered_forecast);
  declareStateVariable("total_forecast", total_forecast);
  declareStateVariable("max_uint64", max_uint64);
}

void FilteredEtaFused::count(FLQ::uint64& counter, FLQ::uint64 restart) const {
  // Restart comes before the increment: with max_uint64 5, restart 100 and the counter at 5, the
  // counter becomes 101.
  if (counter == max_uint64) counter = restart;
  counter += 1;
}

void FilteredEtaFused::process(const FLQ::Tuple& tuple, FLQ::uint32) {
  // Only vehicle and time are read: a type test instead of a copy of the stop list.
  const auto* in = dynamic_cast<const lumo::EtaForecast*>(&tuple);
  if (in == nullptr) {
    throw FLQ::FLQRuntimeInvalidArgumentException("record of type " + tuple.getTypeString() +
                                                  " where an EtaForecast was expected");
  }
  const lumo::EtaForecast& forecast = *in;
  // The lock is taken after the type test, so a wrong record throws before any counter or history
  // changes.
  FLQ::AutoPortMutex lock(mutex_, *this);
  count(total_forecast, totalForecastRestart_);
  // A closed gate still counts the forecast in total_forecast but leaves the history and
  // filtered_forecast untouched.
  if (filterGateValue_ < filterGateThreshold_) return;
  const FLQ::int64 seconds = forecast.time.getSeconds();
  auto [entry, first] = forecastHistory.try_emplace(forecast.vehicle, seconds);
  if (first) {
    submit(tuple, firstForecastPort_);
    return;
  }
  // The difference must be strictly more than the interval, and the stored seconds move only when
  // a forecast passes. With 30 and 0 stored, a forecast at 30 is held back and one at 31 passes.
  // One at -5 is held back and leaves 0 stored.
  if (seconds - entry->second > static_cast<FLQ::int64>(forwardIntervalSecs_)) {
    entry->second = seconds;
    submit(tuple, laterForecastPort_);
    return;
  }
  count(filtered_forecast, filteredForecastRestart_);
  if (logFilteredForecasts_) {
    lumo::ForecastFilterStats stats;
    stats.filtered_forecast = filtered_forecast;
    stats.total_forecast = total_forecast;
    ZWLogger::InfoMessage(filterStatsSource_, filterStatsMessageId_, stats);
  }
}

FLQ_REGISTER_OPERATOR("forecastSink::FilteredEtaFused", forecastSink::FilteredEtaFused);

}  // namespace forecastSink
