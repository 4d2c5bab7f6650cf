// One record as one line of a CSV notification file: the attributes' literal text forms in
// declaration order, separated by single commas, no blanks (strings quoted, timestamps
// "(s,ns,mid)", lists "[a,b]").
#pragma once

#include <string>
#include <string_view>

#include "platform/runtime/Tuple.h"

namespace FLQ {

// The line of `tuple`, without the line end.
std::string toCsvLine(const Tuple& tuple);

// Fills `tuple` from `line` (no line end). Blanks around fields, unquoted strings and empty fields
// (the type's default) are accepted. Throws FLQRuntimeInvalidArgumentException naming the attribute
// when a field does not read or the line does not end after the last field.
void fromCsvLine(std::string_view line, Tuple& tuple);

}  // namespace FLQ
