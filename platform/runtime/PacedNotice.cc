/*
 * add() and due() both go through say(), which stamps the line's time and clears the unsaid count;
 * close() resets every field, so the next add() starts a new run.
 */
#include "platform/runtime/PacedNotice.h"

namespace FLQ {

std::optional<PacedNotice::Line> PacedNotice::add(Nanos now, uint64 n) {
  unsaid_ += n;
  total_ += n;
  // The first occurrence of a run is said at once, whatever now is.
  if (said_ && now - last_ < kInterval) return std::nullopt;
  return say(now);
}

std::optional<PacedNotice::Line> PacedNotice::due(Nanos now) {
  if (unsaid_ == 0 || now - last_ < kInterval) return std::nullopt;
  return say(now);
}

std::optional<PacedNotice::Line> PacedNotice::close() {
  std::optional<Line> line;
  if (unsaid_ > 0) line = Line{unsaid_, total_, false, Nanos{0}};
  *this = PacedNotice();
  return line;
}

PacedNotice::Line PacedNotice::say(Nanos now) {
  const Line line{unsaid_, total_, !said_, said_ ? now - last_ : Nanos{0}};
  said_ = true;
  last_ = now;
  unsaid_ = 0;
  return line;
}

}  // namespace FLQ
