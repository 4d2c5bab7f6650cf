// The fusion's two diagnostic channels. Each is tested with one comparison before any text is
// built, so below the active level a trace or a log line costs nothing more.
//  - Debug traces: the runtime's trace, debug level, aspect "ZWLogger_DEBUG".
//  - Walk reports: written only while the log level is trace (3): once through ZWLogV, once as a
//    line of the operator's own at level 3 under the aspect "ZWLogV".
#pragma once

#include <string>

#include "platform/runtime/Log.h"

namespace etaFused {

inline bool debugTraceOn() {
  return FLQ::app_trace_level.load(std::memory_order_relaxed) >= FLQ::T_DEBUG;
}

inline void debugTrace(const std::string& function, const std::string& text) {
  FLQ::write_appmsg(FLQ::T_DEBUG, FLQ::flqAppTrcAspect("ZWLogger_DEBUG"), function, __FILE__,
                    __LINE__, text);
}

inline bool walkReportsOn() {
  return FLQ::logger_level.load(std::memory_order_relaxed) >= FLQ::L_TRACE;
}

inline void walkReportLine(const std::string& text) {
  FLQ::write_log(FLQ::L_TRACE, FLQ::flqAppLogAspect("ZWLogV"), "ETAFusion::updateVehicleETA",
                 __FILE__, __LINE__, text);
}

}  // namespace etaFused
