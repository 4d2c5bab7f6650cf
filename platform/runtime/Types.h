// Scalar value types of the stream runtime. Records are built from these, from the string, time,
// collection and enumeration types of the neighbouring headers, and from nested records.
#pragma once

#include <cstdint>
#include <string>

namespace FLQ {

using int8 = std::int8_t;
using int16 = std::int16_t;
using int32 = std::int32_t;
using int64 = std::int64_t;
using uint8 = std::uint8_t;
using uint16 = std::uint16_t;
using uint32 = std::uint32_t;
using uint64 = std::uint64_t;
using float32 = float;
using float64 = double;
using boolean = bool;

// Byte string: any bytes, no encoding assumed.
using rstring = std::string;

}  // namespace FLQ
