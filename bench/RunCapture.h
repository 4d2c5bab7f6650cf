// A console reporter for the benchmarks' closing lines: prints every run as usual (without colour
// codes, so the lines read the same in a file or a pipe) and keeps, by run name, the rates and the
// time per iteration that a closing ratio line needs. NaN for a run that did not happen.
#pragma once

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace lumobench {

class RunCapture : public benchmark::ConsoleReporter {
 public:
  RunCapture() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      Figures& f = figures_[run.benchmark_name()];
      if (auto it = run.counters.find("items_per_second"); it != run.counters.end()) {
        f.items_per_second = it->second.value;
      }
      if (auto it = run.counters.find("bytes_per_second"); it != run.counters.end()) {
        f.bytes_per_second = it->second.value;
      }
      if (run.iterations > 0) f.ns_per_iteration = run.real_accumulated_time * 1e9 / run.iterations;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  double itemsPerSecond(const std::string& run) const { return find(run).items_per_second; }
  double bytesPerSecond(const std::string& run) const { return find(run).bytes_per_second; }
  double nsPerItem(const std::string& run) const { return 1e9 / itemsPerSecond(run); }
  double nsPerIteration(const std::string& run) const { return find(run).ns_per_iteration; }

 private:
  struct Figures {
    double items_per_second = NAN;
    double bytes_per_second = NAN;
    double ns_per_iteration = NAN;
  };
  Figures find(const std::string& run) const {
    auto it = figures_.find(run);
    return it == figures_.end() ? Figures{} : it->second;
  }
  std::map<std::string, Figures> figures_;
};

}  // namespace lumobench
