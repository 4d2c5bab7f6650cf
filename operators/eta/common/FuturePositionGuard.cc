#include "operators/eta/common/FuturePositionGuard.h"

#include <utility>

#include "lib/logging/ZWLogger.h"
#include "operators/eta/common/EtaTime.h"
#include "operators/eta/records/EtaMessageParams.h"
#include "platform/runtime/Time.h"
#include "platform/runtime/ValueTraits.h"

namespace etaFused {
namespace {

namespace lumo = com::orvik::qrl::pendar::lumo::main;
constexpr FLQ::int64 kNanosPerSecond = 1000000000;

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
  if (!(time > plusSeconds(wallClock, maxLeadSeconds_))) return false;
  dropped_.incrementValue();
  const FLQ::int64 now_ns = FLQ::Functions::Time::getCPUCounterInNanoSeconds();
  const FLQ::int64 interval_ns = kReportIntervalSeconds * kNanosPerSecond;
  auto [it, first] = reported_.try_emplace(vehicle);
  Reported& r = it->second;
  const FLQ::int64 since_ns = now_ns - r.lastLine_ns;
  if (first || (r.unreported == 0 && since_ns >= interval_ns)) {
    lumo::FuturePositionParam param;
    param.vehicle = vehicle;
    param.datedVehicleJourneyRef = datedVehicleJourneyRef;
    param.time = FLQ::toText(time);
    param.maxLeadSeconds = maxLeadSeconds_;
    param.wallClock = FLQ::toText(wallClock);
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
