/*
 * Implements one operator's table of named counters. Every lookup, read and snapshot takes the
 * same mutex, and each Metric is held by pointer, so references handed out stay valid as the table
 * grows.
 */
#include "platform/runtime/Metric.h"

namespace FLQ {

Metric& OperatorMetrics::getCustomMetricByName(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  // operator[] inserts an empty slot for a new name, and the null check fills it, so a later
  // lookup of the name returns the same Metric.
  auto& slot = metrics_[name];
  if (!slot) slot = std::make_unique<Metric>(name);
  return *slot;
}

int64 OperatorMetrics::valueOf(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = metrics_.find(name);
  return it == metrics_.end() ? 0 : it->second->getValue();
}

std::vector<std::pair<std::string, int64>> OperatorMetrics::snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::pair<std::string, int64>> out;
  for (const auto& [name, metric] : metrics_) out.emplace_back(name, metric->getValue());
  return out;
}

}  // namespace FLQ
