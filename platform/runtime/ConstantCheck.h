// The start-up check of runtime constants: a constant that its operator never asked for is a
// misspelt or stale setting, and would otherwise be ignored without a word (a typo in
// maxConnectionBytes silently leaves the connection cap at its default).
#pragma once

#include <optional>
#include <set>
#include <string>

#include "platform/runtime/AppDescription.h"
#include "platform/runtime/Operator.h"

namespace FLQ {

// Throws AppDescriptionError for the first constant (in name order) of `context` that its operator
// never asked for through OperatorContext::findRTC:
//   "line N: operator 'NAME' (KIND) does not read runtime constant 'C'; did you mean 'D'?"
// with N the line of the constant in the description. With no close name the end reads
// "; it reads: A, B, ..." (every name it asked for), or "; it reads no runtime constants".
// The constant's value is never part of the text. `description` must hold the operator.
// REQUIRES: the operator of `context` is constructed (it asks for its constants then).
void refuseUnreadConstants(const OperatorContext& context, const AppDescription& description);

// The name in `known` nearest to `name` when it is a likely misspelling of it: letter case
// ignored, at most one edit (insertion, deletion, substitution or swap of neighbours) for every
// three letters of the longer name. Ties go to the first in order. Nothing when none is that close.
std::optional<std::string> nearestName(const std::string& name, const std::set<std::string>& known);

}  // namespace FLQ
