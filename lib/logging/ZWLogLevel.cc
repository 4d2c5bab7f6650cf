/*
 * Defines the four level constants over one shared name table, and constructors that reach a level
 * from an index, another enum's index, a name or a value handle's literal text.
 */
#include "lib/logging/ZWLogger.h"

namespace ZWLogger {

// The name table comes before the four values: they are built over it when the library is loaded.
const FLQ::Enum::Names ZWLogLevel::mappings_ = {"error", "info", "debug", "trace"};

// Indexes follow the table order, so CheckLogLevel passes lower, more severe levels first.
const ZWLogLevel ZWLogLevel::error(0u);
const ZWLogLevel ZWLogLevel::info(1u);
const ZWLogLevel ZWLogLevel::debug(2u);
const ZWLogLevel ZWLogLevel::trace(3u);

ZWLogLevel::ZWLogLevel() : FLQ::Enum(mappings_, 0u) {}

ZWLogLevel::ZWLogLevel(FLQ::uint32 index) : FLQ::Enum(mappings_, index) {}

ZWLogLevel::ZWLogLevel(const ZWLogLevel& other) : FLQ::Enum(other) {}

// Only the index is copied: an enum of another type at index 2 becomes debug.
ZWLogLevel::ZWLogLevel(const FLQ::Enum& other) : FLQ::Enum(mappings_, other.getIndex()) {}

ZWLogLevel::ZWLogLevel(const FLQ::ConstValueHandle& value)
    : FLQ::Enum(mappings_, std::string_view(value.toText())) {}

ZWLogLevel::ZWLogLevel(const FLQ::rstring& name) : FLQ::Enum(mappings_, std::string_view(name)) {}

ZWLogLevel::~ZWLogLevel() = default;

// The caller owns the returned object.
ZWLogLevel* ZWLogLevel::clone() const { return new ZWLogLevel(*this); }

ZWLogLevel& ZWLogLevel::operator=(const ZWLogLevel& other) {
  FLQ::Enum::operator=(other);
  return *this;
}

}  // namespace ZWLogger
