// Point in time: seconds and nanoseconds since the Unix epoch, and the id of the machine that took it.
// Ordered by seconds, then nanoseconds; the machine id takes no part in ordering or equality.
#pragma once

#include <compare>
#include <functional>

#include "platform/runtime/Types.h"

namespace FLQ {

class timestamp {
 public:
  constexpr timestamp() = default;
  constexpr timestamp(int64 secs, uint32 nanos, int32 machine_id = 0)
      : secs_(secs), nanos_(nanos), machine_id_(machine_id) {}

  constexpr int64 getSeconds() const { return secs_; }
  constexpr uint32 getNanoseconds() const { return nanos_; }
  constexpr int32 getMachineId() const { return machine_id_; }
  constexpr float64 getTimeInSeconds() const { return static_cast<float64>(secs_) + nanos_ * 1e-9; }

  friend constexpr bool operator==(const timestamp& a, const timestamp& b) {
    return a.secs_ == b.secs_ && a.nanos_ == b.nanos_;
  }
  friend constexpr std::strong_ordering operator<=>(const timestamp& a, const timestamp& b) {
    if (auto c = a.secs_ <=> b.secs_; c != 0) return c;
    return a.nanos_ <=> b.nanos_;
  }

 private:
  int64 secs_ = 0;
  uint32 nanos_ = 0;
  int32 machine_id_ = 0;
};

}  // namespace FLQ

template <>
struct std::hash<FLQ::timestamp> {
  std::size_t operator()(const FLQ::timestamp& t) const noexcept {
    return std::hash<FLQ::int64>()(t.getSeconds()) * 1000003u ^ t.getNanoseconds();
  }
};
