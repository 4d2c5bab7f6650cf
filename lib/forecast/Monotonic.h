// Order tests shared by the input checks of a journey and the texts of its input errors, so that
// both name the same pair of entries.
#pragma once

#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

// The first i whose value is not strictly below value i + 1, or whose next value is not finite.
// Written so that a NaN or an infinity never passes: a list that increases strictly and holds only
// finite values (the first one is checked for sign on its own) gives no index.
inline std::optional<std::size_t> first_not_increasing(const std::vector<double>& values) {
  for (std::size_t i = 0; i + 1 < values.size(); ++i) {
    if (!(values[i] < values[i + 1]) || !std::isfinite(values[i + 1])) return i;
  }
  return std::nullopt;
}

// The first i with values[i + 1] < values[i]; equal neighbours pass.
inline std::optional<std::size_t> first_decreasing(const std::vector<int>& values) {
  for (std::size_t i = 0; i + 1 < values.size(); ++i) {
    if (values[i + 1] < values[i]) return i;
  }
  return std::nullopt;
}
