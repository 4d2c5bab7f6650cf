// The parameter record of the forecast filter's statistics message: the two counters after the
// current forecast was counted, filling {0} and {1} of the catalogue text. Never sent on a
// connection.
#pragma once

#include "platform/runtime/Tuple.h"

namespace com::orvik::qrl::pendar::lumo::main {

struct ForecastFilterStats : FLQ::TupleBase<ForecastFilterStats> {
  FLQ::uint64 filtered_forecast = 0;
  FLQ::uint64 total_forecast = 0;
  FLQ_TUPLE(ForecastFilterStats, "tuple<uint64 filtered_forecast,uint64 total_forecast>",
            filtered_forecast, total_forecast)
};

}  // namespace com::orvik::qrl::pendar::lumo::main
