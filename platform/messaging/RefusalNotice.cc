/*
 * refused() says a refusal at once or counts it; due() says the count once kEvery has passed since
 * the last line.
 */
#include "platform/messaging/RefusalNotice.h"

namespace lumo::messaging {

std::optional<std::uint64_t> RefusalNotice::refused(TimePoint at) {
  if (said_ && at - *said_ < kEvery) {
    ++unsaid_;
    return std::nullopt;
  }
  const std::uint64_t before = unsaid_;
  unsaid_ = 0;
  said_ = at;
  return before;
}

std::uint64_t RefusalNotice::due(TimePoint at) {
  // unsaid_ grows only after said_ is set, so *said_ holds a time here.
  if (unsaid_ == 0 || at - *said_ < kEvery) return 0;
  const std::uint64_t count = unsaid_;
  unsaid_ = 0;
  said_ = at;
  return count;
}

}  // namespace lumo::messaging
