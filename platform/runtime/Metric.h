// Custom operator metrics: named counters that operators set and tests and the host read.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/runtime/Types.h"

namespace FLQ {

class Metric {
 public:
  explicit Metric(std::string name) : name_(std::move(name)) {}
  const std::string& getName() const { return name_; }
  int64 getValue() const { return value_.load(std::memory_order_relaxed); }
  void setValue(int64 v) { value_.store(v, std::memory_order_relaxed); }
  void incrementValue(int64 by = 1) { value_.fetch_add(by, std::memory_order_relaxed); }

 private:
  std::string name_;
  std::atomic<int64> value_{0};
};

// The metrics of one operator. Lookup by name creates the metric at 0 the first time; references
// stay valid for the operator's lifetime. Safe from any thread.
class OperatorMetrics {
 public:
  Metric& getCustomMetricByName(const std::string& name);
  // Value of `name`, or 0 when no such metric exists.
  int64 valueOf(const std::string& name) const;
  // Every metric's name and value, by name.
  std::vector<std::pair<std::string, int64>> snapshot() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::unique_ptr<Metric>> metrics_;
};

}  // namespace FLQ
