// Report layout (figures in seconds, one decimal):
//   accuracy of the forecasts of service date 2026-12-14
//   <definitions>
//   fused forecast
//     horizon     window       count     MAE  median     p90  inside
//     0-3 min     -30/+90 s      812    21.4    -3.0    27.5   93.1%
//   ...
//   targets (fused forecast)
//     horizon     inside >= 85%      MAE <= 0.75 x delay-shifted      bucket
//     3-6 min     91.0% PASS         38.2 vs 61.0 (-37%) PASS         PASS
#include "tools/accuracy-report/ReportText.h"

#include <cmath>
#include <cstdio>

#include "tools/accuracy-report/Targets.h"

namespace lumo::accuracy {
namespace {

// NaN, such as the figures of an empty bucket, prints as "-"; `fmt` must take exactly one double.
std::string format(const char* fmt, double v) {
  if (std::isnan(v)) return "-";
  char text[64];
  std::snprintf(text, sizeof text, fmt, v);
  return text;
}

// A string at least as wide as the column still gets one space, so columns never run together;
// pad("count", 8, true) gives "   count".
std::string pad(const std::string& s, std::size_t width, bool right = false) {
  if (s.size() >= width) return s + " ";
  const std::string fill(width - s.size(), ' ');
  return right ? fill + s : s + fill;
}

void methodTable(std::ostream& out, std::size_t method, const BucketSummaries& summaries) {
  out << kMethodNames[method] << "\n  " << pad("horizon", 12) << pad("window", 13)
      << pad("count", 8, true) << pad("MAE", 8, true) << pad("median", 8, true)
      << pad("p90", 8, true) << pad("inside", 8, true) << "\n";
  for (std::size_t b = 0; b < kHorizonBuckets.size(); ++b) {
    const ErrorSummary& s = summaries[b][method];
    // 100 × NaN stays NaN, so a missing inside share prints as "-", not "nan%".
    out << "  " << pad(kHorizonBuckets[b].name, 12) << pad(windowText(kHorizonBuckets[b]), 13)
        << pad(std::to_string(s.count), 8, true) << pad(format("%.1f", s.mae_s), 8, true)
        << pad(format("%.1f", s.median_s), 8, true) << pad(format("%.1f", s.p90_s), 8, true)
        << pad(format("%.1f%%", 100 * s.inside_share), 8, true) << "\n";
  }
}

const char* mark(bool met) { return met ? "PASS" : "MISS"; }

}  // namespace

// Returns true only when no bucket's verdict is missed, so the caller can tell whether the
// forecasts met every target.
bool printReport(std::ostream& out, const ReportInput& in) {
  out << "accuracy of the forecasts of service date " << in.date << "\n"
      << "  error = true arrival - predicted arrival, in seconds (positive: the bus came later\n"
      << "  than predicted); horizon = true arrival - position time (eta_forecast.time),\n"
      << "  only stops still ahead; MAE = mean absolute error; median and p90 of the signed\n"
      << "  error, interpolated between ranks; inside = share with -early <= error <= +late.\n"
      << "  All three methods are judged on the same " << in.counts.compared
      << " forecast stops.\n\n";
  for (std::size_t m = 0; m < kMethodCount; ++m) {
    methodTable(out, m, in.summaries);
    out << "\n";
  }
  out << "targets (fused forecast): the project's aims for the forecasts, PASS where they are met\n"
      << "and MISS where the forecasts fall short of them; they judge the forecasts' accuracy, not\n"
      << "whether the run went well\n  "
      << pad("horizon", 12) << pad("inside >= 85%", 19)
      << pad("MAE <= 0.75 x delay-shifted", 32) << "bucket\n";
  int judged = 0;
  int missed = 0;
  for (std::size_t b = 0; b < kHorizonBuckets.size(); ++b) {
    const auto& s = in.summaries[b];
    const ErrorSummary& fused = s[static_cast<std::size_t>(Method::kFused)];
    const ErrorSummary& shifted = s[static_cast<std::size_t>(Method::kDelayShifted)];
    // The verdict decides which of the two target columns are shown and whether each is met.
    const BucketVerdict v = judgeBucket(b, s);
    std::string window = "-";
    if (v.window_applies) {
      window = format("%.1f%%", 100 * fused.inside_share) + " " + mark(v.window_met);
    }
    std::string mae = "-";
    if (v.mae_applies) {
      mae = format("%.1f", fused.mae_s) + " vs " + format("%.1f", shifted.mae_s);
      // The relative change appears only when the shifted MAE is positive and the fused one
      // exists. For example, 38.2 vs 61.0 gives 38.2 / 61.0 − 1 ≈ −0.37, shown as "-37%".
      if (fused.count > 0 && shifted.mae_s > 0) {
        mae += " (" + format("%+.0f%%", 100 * (fused.mae_s / shifted.mae_s - 1)) + ")";
      }
      mae += std::string(" ") + mark(v.mae_met);
    }
    // A bucket with neither target prints "-" as its verdict.
    const bool any = v.window_applies || v.mae_applies;
    out << "  " << pad(kHorizonBuckets[b].name, 12) << pad(window, 19) << pad(mae, 32)
        << (any ? mark(v.met()) : "-") << (any && fused.count == 0 ? " (no forecasts)" : "")
        << "\n";
    // `judged` counts buckets with at least one target; `missed` counts every bucket whose verdict
    // is not met.
    judged += any ? 1 : 0;
    missed += v.met() ? 0 : 1;
  }
  if (missed == 0) {
    out << "  all targets met\n\n";
  } else {
    out << "  targets missed in " << missed << " of " << judged
        << " horizons: the forecasts there are less accurate than the aims\n\n";
  }

  const StopCounts& c = in.counts;
  out << "forecast stops read: " << c.read << "; compared " << c.compared
      << "; left out: no true call at the stop " << c.no_truth << ", already passed " << c.passed
      << ", 30 min or more ahead " << c.beyond << ", no aimed time " << c.no_timetable
      << ", no vehicle-activity row " << c.no_delay_row << ", unreadable delay " << c.bad_delay
      << "\n";
  // Skipped when no forecast stop was read. The median comes from percentile(), and the maximum is
  // the last element because the lags are ascending.
  if (!in.sorted_lags_s.empty()) {
    out << "forecast time - position time: median "
        << format("%.1f", percentile(in.sorted_lags_s, 0.5)) << " s, max "
        << format("%.1f", in.sorted_lags_s.back())
        << " s\n  (lumo's lag on its own clock: on a simulation's clock in simulated seconds, i.e. real\n"
           "  seconds times the speed-up)\n";
  }
  return missed == 0;
}

}  // namespace lumo::accuracy
