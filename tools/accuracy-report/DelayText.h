// The schedule deviation a vehicle reported, as the vehicle-activity rows store it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lumo::accuracy {

// Signed microseconds (positive: late) of a `vehicle_activity.delay` text. The conversion stores
// the SIRI Delay as a decimal integer, the duration in microseconds divided by its `delayDivisor`
// setting, so a decimal text is read as a count of `divisor_us` microseconds ("-45" with
// 1,000,000 is −45 s). A text that is still an xs:duration ("-PT45S") is converted as one.
// Surrounding blanks are ignored. Nothing for an empty text, one that is neither form, or a value
// beyond the 64-bit range. `divisor_us` must be positive.
std::optional<std::int64_t> delayMicroseconds(const std::string& text, std::int64_t divisor_us);

}  // namespace lumo::accuracy
