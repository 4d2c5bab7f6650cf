/*
 * Pairs each ETA forecast from port 0 with the position row from port 1 of the same vehicle,
 * journey and exact time, and submits the merged DenormalizedForecast on port 0. Entries still
 * waiting for a partner are kept per vehicle in vehicles_, limited in count and in age relative to
 * that vehicle's newest time. Entries that leave unpaired are only counted, and logged when
 * tracing is on. A final marker on one port drops what waits for that port's partners and makes
 * later arrivals on the other port leave at once. mutex_, taken in processTuple and
 * processPunctuation, guards all of this state.
 */
#include "operators/eta/kyv-denormalizer/KyvDenormalizer.h"

#include "operators/eta/kyv-denormalizer/KyvRecordDenormalizer.h"
#include "platform/runtime/Log.h"

using com::orvik::qrl::pendar::lumo::main::DenormalizedForecast;

namespace {

// Both the journey ref and the data frame must match, so the same ref in another frame does not
// pair.
template <class A, class B>
bool sameJourney(const A& a, const B& b) {
  return a.datedVehicleJourneyRef == b.datedVehicleJourneyRef && a.dataFrameRef == b.dataFrameRef;
}

// Renders the timestamp through the platform's value type, for log text only.
std::string timeText(const FLQ::timestamp& t) {
  return FLQ::ConstValueHandle(&t, FLQ::ValueTypeOf<FLQ::timestamp>::instance()).toText();
}

// Exact to the nanosecond: a forecast and a row one nanosecond apart never pair.
bool sameTime(const FLQ::timestamp& a, const FLQ::timestamp& b) {
  return a.getSeconds() == b.getSeconds() && a.getNanoseconds() == b.getNanoseconds();
}

// Journey and forecast fields come from the forecast, position and state fields from the row.
// recordTime is the row's, which equals f.time whenever the pair was matched.
DenormalizedForecast denormalize(const com::orvik::qrl::pendar::lumo::main::EtaForecast& f,
                                 const siriHandler::ProjectedActivityRow& r) {
  DenormalizedForecast d;
  d.datedVehicleJourneyRef = f.datedVehicleJourneyRef;
  d.dataFrameRef = f.dataFrameRef;
  d.vehicle = f.vehicle;
  d.offset = f.offset;
  d.time = f.time;
  d.forecastTime = f.forecastTime;
  d.eta = f.eta;
  d.recordTime = r.recordTime;
  d.rawLongitude = r.rawLongitude;
  d.rawLatitude = r.rawLatitude;
  d.projectedLongitude = r.projectedLongitude;
  d.projectedLatitude = r.projectedLatitude;
  d.projectedOffset = r.projectedOffset;
  d.distance = r.distance;
  d.atStop = r.atStop;
  d.speed = r.speed;
  d.onRoute = r.onRoute;
  d.delay = r.delay;
  d.validFlag = r.validFlag;
  d.timeOffset = r.timeOffset;
  d.nearestStopID = r.nearestStopID;
  return d;
}

}  // namespace

// Resets the three pairing counters to zero. Tracing is on only for "debug" or "trace"; any other
// or missing level leaves it off.
KyvDenormalizer::KyvDenormalizer(FLQ::Operator& op, const FLQ::JNI::OpSetup& setup) : op_(op) {
  const std::string level = setup.get<std::string>("trace_level").value_or("");
  trace_ = level == "debug" || level == "trace";
  for (const char* m : {"nPaired", "nUnpairedForecasts", "nUnpairedRows"}) {
    op_.getContext().getMetrics().getCustomMetricByName(m).setValue(0);
  }
}

void KyvDenormalizer::processRaw(const FLQ::JNI::NativeByteBuffer& buffer, FLQ::uint32 port) {
  processTuple(*buffer.read(), port);
}

// Port 0 carries forecasts; any other port carries rows.
void KyvDenormalizer::processTuple(const FLQ::Tuple& tuple, FLQ::uint32 port) {
  std::lock_guard lock(mutex_);
  if (port == 0) {
    onForecast(tuple.as<EtaForecast>());
  } else {
    onRow(tuple.as<Row>());
  }
}

void KyvDenormalizer::onForecast(const EtaForecast& f) {
  // Once rows are final, no row can pair with this forecast, so it leaves without entering
  // vehicles_.
  if (rows_final_) return unpairedForecast(f);
  const std::string key = f.vehicle.toUTF8();
  // operator[] creates the vehicle on first sight; expire erases it again when nothing waits.
  Vehicle& v = vehicles_[key];
  // newest only moves forward, so a late forecast does not pull the age window back.
  if (v.newest < f.time) v.newest = f.time;
  for (auto it = v.rows.begin(); it != v.rows.end(); ++it) {
    // The first matching row in arrival order wins, and the forecast itself is not stored.
    if (sameJourney(*it, f) && sameTime(it->recordTime, f.time)) {
      op_.submit(denormalize(f, *it), 0);
      op_.getContext().getMetrics().getCustomMetricByName("nPaired").incrementValue();
      v.rows.erase(it);
      return expire(key, v);
    }
  }
  v.forecasts.push_back(f);
  // Over the bound, the earliest stored forecast leaves unpaired, so the list never exceeds
  // kForecastsPerVehicle.
  if (v.forecasts.size() > kForecastsPerVehicle) {
    unpairedForecast(v.forecasts.front());
    v.forecasts.erase(v.forecasts.begin());
  }
  expire(key, v);
}

void KyvDenormalizer::onRow(const Row& r) {
  // Mirrors onForecast with forecasts and rows swapped.
  if (forecasts_final_) return unpairedRow(r);
  const std::string key = r.vehicle.toUTF8();
  Vehicle& v = vehicles_[key];
  if (v.newest < r.recordTime) v.newest = r.recordTime;
  for (auto it = v.forecasts.begin(); it != v.forecasts.end(); ++it) {
    if (sameJourney(*it, r) && sameTime(it->time, r.recordTime)) {
      op_.submit(denormalize(*it, r), 0);
      op_.getContext().getMetrics().getCustomMetricByName("nPaired").incrementValue();
      v.forecasts.erase(it);
      return expire(key, v);
    }
  }
  v.rows.push_back(r);
  if (v.rows.size() > kRowsPerVehicle) {
    unpairedRow(v.rows.front());
    v.rows.pop_front();
  }
  expire(key, v);
}

void KyvDenormalizer::expire(const std::string& vehicle, Vehicle& v) {
  // Example: with newest at 1000 s, entries whose seconds fall below 1000 − kPairWindowSeconds
  // leave, and one exactly at the bound stays. A just-stored entry already older than the bound
  // leaves at once.
  const FLQ::int64 oldest = v.newest.getSeconds() - kPairWindowSeconds;
  std::erase_if(v.forecasts, [&](const EtaForecast& f) {
    if (f.time.getSeconds() >= oldest) return false;
    unpairedForecast(f);
    return true;
  });
  std::erase_if(v.rows, [&](const Row& r) {
    if (r.recordTime.getSeconds() >= oldest) return false;
    unpairedRow(r);
    return true;
  });
  // A vehicle that stopped reporting keeps nothing once its last entries have paired.
  if (v.forecasts.empty() && v.rows.empty()) vehicles_.erase(vehicle);
}

void KyvDenormalizer::unpairedForecast(const EtaForecast& f) {
  op_.getContext().getMetrics().getCustomMetricByName("nUnpairedForecasts").incrementValue();
  // The counter rises even with tracing off; only the log line needs trace_.
  if (!trace_) return;
  FLQ::write_log(FLQ::L_DEBUG, FLQ::flqAppLogAspect("kyv"), op_.getName(), __FILE__, __LINE__,
                 op_.getName() + ": forecast without position dropped: vehicle " +
                     f.vehicle.toUTF8() + ", journey " + f.datedVehicleJourneyRef.toUTF8() +
                     ", time " + timeText(f.time));
}

void KyvDenormalizer::unpairedRow(const Row& r) {
  op_.getContext().getMetrics().getCustomMetricByName("nUnpairedRows").incrementValue();
  if (!trace_) return;
  FLQ::write_log(FLQ::L_DEBUG, FLQ::flqAppLogAspect("kyv"), op_.getName(), __FILE__, __LINE__,
                 op_.getName() + ": position without forecast dropped: vehicle " +
                     r.vehicle.toUTF8() + ", journey " + r.datedVehicleJourneyRef.toUTF8() +
                     ", time " + timeText(r.recordTime));
}

// The partner of a closed port can no longer come: what waits for it leaves now.
void KyvDenormalizer::processPunctuation(FLQ::Punctuation punct, FLQ::uint32 port) {
  if (punct != FLQ::Punctuation::FinalMarker) return;
  std::lock_guard lock(mutex_);
  (port == 0 ? forecasts_final_ : rows_final_) = true;
  for (auto it = vehicles_.begin(); it != vehicles_.end();) {
    Vehicle& v = it->second;
    // Port 0 closing means no forecast will come, so waiting rows leave; port 1 closing drops
    // waiting forecasts.
    if (port == 0) {
      for (const Row& r : v.rows) unpairedRow(r);
      v.rows.clear();
    } else {
      for (const EtaForecast& f : v.forecasts) unpairedForecast(f);
      v.forecasts.clear();
    }
    // Vehicles left with nothing waiting are erased here, as expire would do.
    it = v.forecasts.empty() && v.rows.empty() ? vehicles_.erase(it) : std::next(it);
  }
}

LUMO_REGISTER_HOSTED_CLASS(KyvRecordDenormalizer::kClassName, KyvDenormalizer);
