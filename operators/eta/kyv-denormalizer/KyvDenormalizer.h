// Native com.orvik.qrl.pendar.lumo.windowing.KyvDenormalizer: pairs each fused forecast (port 0,
// EtaForecast) with the projected position it rests on (port 1, ProjectedActivityRow) and submits
// the pair as one DenormalizedForecast on output 0.
//
// Pairing: a forecast and a row pair when datedVehicleJourneyRef, dataFrameRef and vehicle are
// equal and the row's recordTime equals the forecast's time (seconds and nanoseconds). Either may
// come first; what has no partner yet waits in its vehicle's buffer, at most kRowsPerVehicle rows
// and kForecastsPerVehicle forecasts. An entry leaves unpaired when newer ones push it out, when
// the vehicle's newest time seen on either port is more than kPairWindowSeconds past its own, or
// when the partner port has delivered its final marker (then a later arrival leaves at once).
// Unpaired records are dropped and counted: nUnpairedForecasts, nUnpairedRows. Pairs: nPaired.
// Most rows leave unpaired in normal running, since the filter forwards a forecast for only some
// positions; an unpaired forecast points at a late or lost position.
//
// Set-up: trace_level; "debug" or "trace" log every record dropped unpaired (vehicle, journey,
// time) at debug level; any other text logs none. A record of another type than its port takes
// stops the operator (a wiring fault). Thread-safe: one mutex over the buffers, held while
// submitting.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "operators/eta/records/DenormalizedForecast.h"
#include "operators/vehicle/projection-records/ProjectedRows.h"
#include "platform/hosted/HostedObject.h"

class KyvDenormalizer final : public FLQ::JNI::HostedObject {
 public:
  static constexpr std::size_t kRowsPerVehicle = 64;
  static constexpr std::size_t kForecastsPerVehicle = 16;
  static constexpr FLQ::int64 kPairWindowSeconds = 300;

  KyvDenormalizer(FLQ::Operator& op, const FLQ::JNI::OpSetup& setup);
  void processTuple(const FLQ::Tuple& tuple, FLQ::uint32 port) override;
  void processRaw(const FLQ::JNI::NativeByteBuffer& buffer, FLQ::uint32 port) override;
  void processPunctuation(FLQ::Punctuation punct, FLQ::uint32 port) override;

 private:
  using EtaForecast = com::orvik::qrl::pendar::lumo::main::EtaForecast;
  using Row = siriHandler::ProjectedActivityRow;
  // The forecasts in a vector: an empty deque takes a block of its own at construction, and a
  // forecast seldom waits (its row came first), so at 10,000 vehicles that was megabytes of
  // blocks never used.
  struct Vehicle {
    std::vector<EtaForecast> forecasts;
    std::deque<Row> rows;
    FLQ::timestamp newest;
  };
  void onForecast(const EtaForecast& f);
  void onRow(const Row& r);
  // Drops what has aged out of the vehicle's window; forgets a vehicle left empty.
  void expire(const std::string& vehicle, Vehicle& v);
  void unpairedForecast(const EtaForecast& f);
  void unpairedRow(const Row& r);

  FLQ::Operator& op_;
  bool trace_;
  std::mutex mutex_;  // guards everything below
  std::unordered_map<std::string, Vehicle> vehicles_;
  bool forecasts_final_ = false;
  bool rows_final_ = false;
};
