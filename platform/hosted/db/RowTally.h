// How a database sink says that it gave up rows of one kind (lost, dropped, refused) without a
// line per row: a stop under a held lock loses up to the whole retry buffer at once, and a
// constraint that refuses every row would write a line per position.
//
// A run of such rows (an outage, a stop, a constraint at work) gets a first line with its count, a
// sample row and the reason, then a line with the total so far and the latest row and reason at
// most once a minute while rows keep coming, and a last one with the total when the run is
// closed, if rows came since the line before: the runtime's PacedNotice paces the lines, this
// class words them. The caller still counts every row in its metrics.
// Not safe for concurrent use: the caller serialises the calls.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "platform/runtime/PacedNotice.h"

namespace FLQ::JNI {

class RowTally {
 public:
  using Clock = std::chrono::steady_clock;

  // A line to log: what happened (with the sample row) and the database's reason.
  struct Line {
    std::string what;
    std::string reason;
  };

  // `noun` names a row ("row", "record"), `verb` what befell it ("dropped").
  RowTally(std::string noun, std::string verb) : noun_(std::move(noun)), verb_(std::move(verb)) {}

  // Counts `count` rows (at least 1) given up at `now`, `sample` (a row's text) one of them, for
  // `reason`. Returns the line to log now, if any.
  std::optional<Line> add(std::size_t count, const std::string& sample, const std::string& reason,
                          Clock::time_point now);
  // Ends the run: the line with its total when rows came since the last line. The next add()
  // starts a new run.
  std::optional<Line> close();

 private:
  std::string rows(std::size_t count) const;

  std::string noun_;
  std::string verb_;
  PacedNotice pace_;
  std::string sample_;  // the latest row given up in this run
  std::string reason_;
};

}  // namespace FLQ::JNI
