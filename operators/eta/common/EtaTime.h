// Timestamp arithmetic of the arrival-time operators: expiry and age tests against a position
// clock, and passing times interpolated between two positions. Ordering of timestamps ignores the
// machine id (platform/runtime/Timestamp.h), so the id a result carries never changes a test.
#pragma once

#include <cmath>

#include "platform/runtime/Timestamp.h"
#include "platform/runtime/Types.h"

namespace etaFused {

// a + whole seconds (negative allowed); nanoseconds and machine id unchanged.
inline FLQ::timestamp plusSeconds(const FLQ::timestamp& a, FLQ::int64 seconds) {
  return FLQ::timestamp(a.getSeconds() + seconds, a.getNanoseconds(), a.getMachineId());
}

// base + x seconds (x may be negative): floor(x) whole seconds and the fraction's nanoseconds,
// truncated, carried into the seconds past 10^9; the result carries `machineId`.
inline FLQ::timestamp addSeconds(const FLQ::timestamp& base, FLQ::float64 x, FLQ::int32 machineId) {
  const FLQ::float64 whole = std::floor(x);
  FLQ::int64 secs = base.getSeconds() + static_cast<FLQ::int64>(whole);
  FLQ::int64 nanos = base.getNanoseconds() + static_cast<FLQ::int64>((x - whole) * 1e9);
  if (nanos >= 1000000000) {
    secs += 1;
    nanos -= 1000000000;
  }
  return FLQ::timestamp(secs, static_cast<FLQ::uint32>(nanos), machineId);
}

// A timestamp whose seconds and nanoseconds are both 0 is "not set".
inline bool isSet(const FLQ::timestamp& t) {
  return t.getSeconds() != 0 || t.getNanoseconds() != 0;
}

}  // namespace etaFused
