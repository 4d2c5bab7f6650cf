/*
 * Turns a stored delay text into signed microseconds. It trims blanks and tabs, then first tries
 * the whole text as a decimal integer scaled by divisor_us, with an overflow check. Failing that,
 * it hands the trimmed text to the xs:duration converter, and that converter's invalid-argument
 * exception becomes an empty result.
 */
#include "tools/accuracy-report/DelayText.h"

#include <cassert>
#include <charconv>

#include "lib/xsduration/XsDuration.h"
#include "platform/runtime/Errors.h"

namespace lumo::accuracy {

std::optional<std::int64_t> delayMicroseconds(const std::string& text, std::int64_t divisor_us) {
  assert(divisor_us > 0 && "the delay divisor must be positive");
  const auto first = text.find_first_not_of(" \t");
  // An empty text, or one of blanks and tabs only, has nothing to read.
  if (first == std::string::npos) return std::nullopt;
  const auto last = text.find_last_not_of(" \t");
  const std::string trimmed = text.substr(first, last - first + 1);
  std::int64_t count = 0;
  const char* end = trimmed.data() + trimmed.size();
  // from_chars takes no '+'; the conversion never writes one.
  const auto [stop, ec] = std::from_chars(trimmed.data(), end, count);
  // The whole text must be the number. "-PT45S" fails at its first letter and falls through to the
  // duration reader.
  if (ec == std::errc() && stop == end) {
    std::int64_t us = 0;
    // "-45" with a divisor of 1,000,000 gives −45,000,000 µs; a product beyond 64 bits gives
    // nothing instead of a wrapped value.
    if (__builtin_mul_overflow(count, divisor_us, &us)) return std::nullopt;
    return us;
  }
  // A decimal integer too large for 64 bits is not retried as a duration.
  if (ec == std::errc::result_out_of_range) return std::nullopt;
  try {
    return EXT::xstimeToMicroseconds(FLQ::rstring(trimmed));
  } catch (const FLQ::FLQRuntimeInvalidArgumentException&) {
    return std::nullopt;
  }
}

}  // namespace lumo::accuracy
