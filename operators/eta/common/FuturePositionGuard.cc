/*
 * Decides for each position whether its time lies too far past the wall clock. It counts each drop
 * in the metric and rate-limits the error lines per vehicle through a Reported entry. That entry
 * is created on the vehicle's first drop and holds the monotonic time of its last line and the
 * drops since. drops reads the wall clock once, so the test, the logged wallClock and the logged
 * lead all agree.
 */
#include "operators/eta/common/FuturePositionGuard.h"

#include <cstdio>
#include <string>
#include <utility>

#include "lib/logging/ZWLogger.h"
#include "operators/eta/common/EtaTime.h"
#include "operators/eta/records/EtaMessageParams.h"
#include "platform/runtime/Time.h"

namespace etaFused {
namespace {

namespace lumo = com::orvik::qrl::pendar::lumo::main;
constexpr FLQ::int64 kNanosPerSecond = 1000000000;

// How far `time` lies after `clock` (later), in seconds to the millisecond, rounded up so that a
// lead just past the bound never reads as the bound itself: "360", "300.25", "300.001".
std::string leadText(const FLQ::timestamp& time, const FLQ::timestamp& clock) {
  // Lead in nanoseconds, positive here, because drops calls this only when time lies after the
  // wall clock plus maxLeadSeconds.
  const FLQ::int64 ns = (time.getSeconds() - clock.getSeconds()) * kNanosPerSecond +
                        static_cast<FLQ::int64>(time.getNanoseconds()) -
                        static_cast<FLQ::int64>(clock.getNanoseconds());
  // Rounds up to the millisecond: a lead of 300.0005 s is 300000500000 ns, which gives 300001 ms
  // and the text "300.001".
  const FLQ::int64 ms = (ns + 999999) / 1000000;
  std::string text = std::to_string(ms / 1000);
  // The fraction is nonzero on this branch, so stripping trailing zeros stops at a nonzero digit
  // and the dot stays: 300250 ms gives "300.250", then "300.25".
  if (ms % 1000 != 0) {
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(ms % 1000));
    text += fraction;
    while (text.back() == '0') text.pop_back();
  }
  return text;
}

}  // namespace

FuturePositionGuard::FuturePositionGuard(std::string source, FLQ::int64 maxLeadSeconds,
                                         FLQ::Metric& dropped)
    : source_(std::move(source)), maxLeadSeconds_(maxLeadSeconds), dropped_(dropped) {
  dropped_.setValue(0);
}

bool FuturePositionGuard::drops(const FLQ::ustring& vehicle,
                                const FLQ::ustring& datedVehicleJourneyRef,
                                const FLQ::timestamp& time) {
  const FLQ::timestamp wallClock = FLQ::Functions::Time::getTimestamp();
  // Strictly later: a time exactly maxLeadSeconds ahead is kept, and with 0 every time past the
  // clock is dropped.
  if (!(time > plusSeconds(wallClock, maxLeadSeconds_))) return false;
  dropped_.incrementValue();
  const FLQ::int64 now_ns = FLQ::Functions::Time::getCPUCounterInNanoSeconds();
  const FLQ::int64 interval_ns = kReportIntervalSeconds * kNanosPerSecond;
  auto [it, first] = reported_.try_emplace(vehicle);
  Reported& r = it->second;
  const FLQ::int64 since_ns = now_ns - r.lastLine_ns;
  // The full line goes out for a vehicle's first drop, or once its last line lies an interval back
  // with no drop since. Trace with 60 s: drops at 0, 10 and 70 s log BQRZW0107E at 0, nothing at
  // 10, and BQRZW0108E with count 2 at 70. A later drop at 200 s logs BQRZW0107E again.
  if (first || (r.unreported == 0 && since_ns >= interval_ns)) {
    lumo::FuturePositionParam param;
    param.vehicle = vehicle;
    param.datedVehicleJourneyRef = datedVehicleJourneyRef;
    param.time = FLQ::toIsoUtc(time);
    param.maxLeadSeconds = maxLeadSeconds_;
    param.wallClock = FLQ::toIsoUtc(wallClock);
    param.leadSeconds = leadText(time, wallClock);
    param.setting = kSetting;
    ZWLogger::ErrorMessage(source_, "BQRZW0107E", param);
    r.lastLine_ns = now_ns;
    return true;
  }
  ++r.unreported;
  if (since_ns >= interval_ns) {
    lumo::FuturePositionCountParam param;
    param.vehicle = vehicle;
    param.count = r.unreported;
    param.maxLeadSeconds = maxLeadSeconds_;
    param.seconds = since_ns / kNanosPerSecond;
    ZWLogger::ErrorMessage(source_, "BQRZW0108E", param);
    r.lastLine_ns = now_ns;
    r.unreported = 0;
  }
  return true;
}

}  // namespace etaFused
