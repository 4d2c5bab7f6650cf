// Debug traces of the arrival-time operators: the runtime's trace, debug level, aspect
// "ZWLogger_DEBUG". The level is tested with one comparison before any text is built, so with
// traces off a call costs nothing more. Callable from any thread.
#pragma once

#include <sstream>
#include <string>

#include "platform/runtime/Log.h"

namespace etaFused {

inline bool debugTraceOn() {
  return FLQ::app_trace_level.load(std::memory_order_relaxed) >= FLQ::T_DEBUG;
}

// Writes `text` under the name of the writing function or operator; callers test debugTraceOn()
// first when building the text costs something.
inline void debugTrace(const std::string& function, const std::string& text) {
  FLQ::write_appmsg(FLQ::T_DEBUG, FLQ::flqAppTrcAspect("ZWLogger_DEBUG"), function, __FILE__,
                    __LINE__, text);
}

// Writes what `build(std::ostream&)` puts on a stream; builds nothing, the function name included,
// while traces are off.
template <class Build>
void debugTraceBuilt(const char* function, Build&& build) {
  if (!debugTraceOn()) return;
  std::ostringstream text;
  build(text);
  debugTrace(function, text.str());
}

}  // namespace etaFused
