/*
 * Turns PacedNotice's verdicts into log lines. add() keeps the latest sample and reason, then
 * words either a first line with its count or a running total. close() words the run's total with
 * the latest sample.
 */
#include "platform/hosted/db/RowTally.h"

namespace FLQ::JNI {

std::string RowTally::rows(std::size_t count) const {
  // With noun "row", 1 gives "1 row" and 3 gives "3 rows".
  return std::to_string(count) + " " + noun_ + (count == 1 ? "" : "s");
}

std::optional<RowTally::Line> RowTally::add(std::size_t count, const std::string& sample,
                                            const std::string& reason, Clock::time_point now) {
  // These are kept even when no line is due, so a later total or close() names the latest row and
  // reason.
  sample_ = sample;
  reason_ = reason;
  const std::optional<PacedNotice::Line> due = pace_.add(now.time_since_epoch(), count);
  if (!due) return std::nullopt;
  if (due->first) {
    return Line{rows(due->count) + " " + verb_ + ", the first (" + sample +
                    "); more are counted and their total said at most once a minute",
                reason};
  }
  return Line{rows(due->total) + " " + verb_ + " so far, the latest (" + sample + ")", reason};
}

std::optional<RowTally::Line> RowTally::close() {
  const std::optional<PacedNotice::Line> due = pace_.close();
  if (!due) return std::nullopt;
  return Line{rows(due->total) + " " + verb_ + " in all, the latest (" + sample_ + ")", reason_};
}

}  // namespace FLQ::JNI
