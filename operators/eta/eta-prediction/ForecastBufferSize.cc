/*
 * Computes the prediction's position-buffer size from four uint32 settings. It takes the product
 * of window and message speed, splits it over the pipelines, and splits it again over concurrency
 * when that is not zero.
 */
#include "operators/eta/eta-prediction/ForecastBufferSize.h"

#include <cassert>

namespace com::orvik::qrl::pendar::lumo::main {

FLQ::uint32 getForecastBufferSize(const FLQ::uint32& siri_msg_speed,
                                  const FLQ::uint32& forecast_window,
                                  const FLQ::uint32& forecast_pipeline,
                                  const FLQ::uint32& forecast_concurrency) {
  // The assert is compiled out under NDEBUG, so callers must keep pipeline above zero themselves.
  assert(forecast_pipeline != 0 && "forecast_pipeline must not be 0");
  // Unsigned wrap: 65536 × 65537 equals 2^32 + 65536, which stores as 65536.
  const FLQ::uint32 positions = forecast_window * siri_msg_speed;
  const FLQ::uint32 per_pipeline = positions / forecast_pipeline;
  // Example: 30 × 10 = 300, divided by 4 gives 75; with concurrency 2 that becomes 37 after
  // truncation.
  return forecast_concurrency == 0 ? per_pipeline : per_pipeline / forecast_concurrency;
}

}  // namespace com::orvik::qrl::pendar::lumo::main
