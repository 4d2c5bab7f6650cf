// The printed accuracy report: how the figures are defined, one table per prediction method, the
// targets with PASS or MISS per bucket, and where the forecast stops went.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tools/accuracy-report/AccuracyComparison.h"

namespace lumo::accuracy {

struct ReportInput {
  std::string date;
  StopCounts counts;
  BucketSummaries summaries;
  std::vector<double> sorted_lags_s;  // forecast time − position time, ascending
};

// Writes the report; returns true when every target is met.
bool printReport(std::ostream& out, const ReportInput& input);

}  // namespace lumo::accuracy
