// The size of the prediction's position buffer from its deployment settings; shown in the
// prediction operator's parameter table only.
#pragma once

#include "platform/runtime/Types.h"

namespace com::orvik::qrl::pendar::lumo::main {

// (forecast_window * siri_msg_speed, modulo 2^32) / forecast_pipeline, then divided by
// forecast_concurrency unless that is 0; unsigned, truncating. REQUIRES: forecast_pipeline != 0
// (the prediction operator refuses 0 before calling).
FLQ::uint32 getForecastBufferSize(const FLQ::uint32& siri_msg_speed,
                                  const FLQ::uint32& forecast_window,
                                  const FLQ::uint32& forecast_pipeline,
                                  const FLQ::uint32& forecast_concurrency);

}  // namespace com::orvik::qrl::pendar::lumo::main
