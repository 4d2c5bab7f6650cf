// When a sender says that its broker refused messages it set aside to offer again (a store full, a
// flow-control limit): an operator must see such refusals, also those that pass, without a line per
// refusal. The first refusal of a run is said with the broker's reason; those after it are counted
// and said at most once a minute, as a count.
//
// Times are the caller's clock; nothing here reads one. Not thread-safe: the sender's I/O thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace lumo::messaging {

class RefusalNotice {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::minutes kEvery{1};

  // A message was refused at `at`. When it is to be said now (no line in the last kEvery), returns
  // how many refusals before it were not said; otherwise counts it and returns nothing.
  std::optional<std::uint64_t> refused(TimePoint at);
  // At `at`: how many refusals are to be said now as a count (kEvery after the last line), or 0.
  std::uint64_t due(TimePoint at);

 private:
  std::optional<TimePoint> said_;  // the last line
  std::uint64_t unsaid_ = 0;
};

}  // namespace lumo::messaging
