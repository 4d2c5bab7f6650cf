// One record as one line of a CSV notification file: the attributes' literal text forms in
// declaration order, separated by single commas, no blanks (strings always as "..." literals,
// timestamps "(s,ns,mid)", lists "[a,b]"). Reading is CsvReader's (CsvReader.h).
#pragma once

#include <string>
#include <string_view>

#include "platform/runtime/Tuple.h"

namespace FLQ {

// The line of `tuple`, without the line end.
std::string toCsvLine(const Tuple& tuple);

// Fills `tuple` from `line`, which holds exactly one record (a final line end is allowed), by the
// rules of CsvReader. Throws FLQRuntimeInvalidArgumentException with the reader's message when the
// line is malformed or longer than the reader's default limit, holds no record or more than one.
void fromCsvLine(std::string_view line, Tuple& tuple);

}  // namespace FLQ
