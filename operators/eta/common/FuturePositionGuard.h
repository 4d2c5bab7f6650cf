// etaFused::FuturePositionGuard: drops vehicle positions dated too far ahead of lumo's clock (the
// machine's, or the clock file's when lumo runs with one).
//
// The fusion and the measured operator run their expiry and age tests on the newest position time
// they have seen, a clock that only moves forward: one position from a bus whose clock runs hours
// fast would expire every record and sweep every track until real time catches up. Both ask this
// guard first, with the same setting maxPositionLeadSeconds (int64 s, optional, default 300, 0 to
// 86400).
//
// Every dropped position counts in the metric given (nFuturePositions). The log gets BQRZW0107E
// for the first drop of a vehicle, then at most one BQRZW0108E per minute of the runtime's
// monotonic clock with the count of the vehicle's drops since its last line; a vehicle that goes a
// minute without a drop starts over with BQRZW0107E. A bus whose clock runs fast so no longer
// floods the log at its report rate. The vehicles remembered are those with a dropped position.
//
// Threads: not thread-safe; the owning operator calls it under its own lock.
#pragma once

#include <string>
#include <unordered_map>

#include "platform/runtime/ConstantValue.h"
#include "platform/runtime/Metric.h"
#include "platform/runtime/Timestamp.h"
#include "platform/runtime/Types.h"
#include "platform/runtime/Ustring.h"

namespace etaFused {

class FuturePositionGuard {
 public:
  static constexpr const char* kSetting = "maxPositionLeadSeconds";
  static constexpr FLQ::int64 kDefaultLeadSeconds = 300;
  static constexpr FLQ::ConstantRange<FLQ::int64> kLeadRange{.min = 0, .max = 86400};
  static constexpr FLQ::int64 kReportIntervalSeconds = 60;

  // `source` names the operator in log lines; `dropped` is set to 0 here.
  FuturePositionGuard(std::string source, FLQ::int64 maxLeadSeconds, FLQ::Metric& dropped);

  // True when `time` lies more than maxLeadSeconds ahead of lumo's clock: the position is to be
  // dropped before it touches any state; it has been counted and, per the rule above, logged.
  bool drops(const FLQ::ustring& vehicle, const FLQ::ustring& datedVehicleJourneyRef,
             const FLQ::timestamp& time);

 private:
  struct Reported {
    FLQ::int64 lastLine_ns = 0;  // monotonic time of the vehicle's last log line
    FLQ::int64 unreported = 0;   // drops since that line
  };

  std::string source_;
  FLQ::int64 maxLeadSeconds_;
  FLQ::Metric& dropped_;
  std::unordered_map<FLQ::ustring, Reported> reported_;
};

}  // namespace etaFused
