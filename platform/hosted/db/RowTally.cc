#include "platform/hosted/db/RowTally.h"

namespace FLQ::JNI {

std::string RowTally::rows(std::size_t count) const {
  return std::to_string(count) + " " + noun_ + (count == 1 ? "" : "s");
}

std::optional<RowTally::Line> RowTally::add(std::size_t count, const std::string& sample,
                                            const std::string& reason, Clock::time_point now) {
  total_ += count;
  unsaid_ += count;
  sample_ = sample;
  reason_ = reason;
  if (!said_) {
    said_ = now;
    unsaid_ = 0;
    return Line{rows(count) + " " + verb_ + ", the first (" + sample +
                    "); more are counted and their total said at most once a minute",
                reason};
  }
  if (now - *said_ < kInterval) return std::nullopt;
  said_ = now;
  unsaid_ = 0;
  return Line{rows(total_) + " " + verb_ + " so far, the latest (" + sample + ")", reason};
}

std::optional<RowTally::Line> RowTally::close() {
  std::optional<Line> line;
  if (unsaid_ > 0) {
    line = Line{rows(total_) + " " + verb_ + " in all, the latest (" + sample_ + ")", reason_};
  }
  total_ = 0;
  unsaid_ = 0;
  said_.reset();
  return line;
}

}  // namespace FLQ::JNI
