// The fusion's walk reports, written only while the log level is trace (3): once through ZWLogV,
// once as a line of the operator's own at level 3 under the aspect "ZWLogV". Tested with one
// comparison before any text is built, so below trace a report costs nothing more. Debug traces
// are the arrival-time operators' shared ones (operators/eta/common/DebugTrace.h).
#pragma once

#include <string>

#include "platform/runtime/Log.h"

namespace etaFused {

inline bool walkReportsOn() {
  return FLQ::logger_level.load(std::memory_order_relaxed) >= FLQ::L_TRACE;
}

inline void walkReportLine(const std::string& text) {
  FLQ::write_log(FLQ::L_TRACE, FLQ::flqAppLogAspect("ZWLogV"), "ETAFusion::updateVehicleETA",
                 __FILE__, __LINE__, text);
}

}  // namespace etaFused
