// The start-up check of runtime constants: a constant that its operator never asked for is a
// misspelt or stale setting, and would otherwise be ignored without a word (a typo in
// maxConnectionBytes silently leaves the connection cap at its default).
#pragma once

#include "platform/runtime/AppDescription.h"
#include "platform/runtime/NearestName.h"
#include "platform/runtime/Operator.h"

namespace FLQ {

// Throws AppDescriptionError for the first constant (in name order) of `context` that its operator
// never asked for through OperatorContext::findRTC:
//   "FILE:N: operator 'NAME' (KIND) does not read runtime constant 'C'; did you mean 'D'?"
// with N the line of the constant in the description (AppDescription::where). With no close name
// the end reads "; it reads: A, B, ..." (every name it asked for), or "; it reads no runtime
// constants". The constant's value is never part of the text. `description` must hold the operator.
// REQUIRES: the operator of `context` is constructed (it asks for its constants then).
void refuseUnreadConstants(const OperatorContext& context, const AppDescription& description);

// For an operator whose construction failed: when it asked for a constant the description lacks
// and one it did not ask for is a likely misspelling of it (nearestName), throws for that one as
// refuseUnreadConstants does, since a misspelt required constant fails as missing. Returns
// otherwise. `description` must hold the operator.
void refuseMisspeltConstants(const OperatorContext& context, const AppDescription& description);

// When the operator refused one of its constants (OperatorContext::refuseRTC: a text that is not
// of the form it reads, or a number outside its range), throws AppDescriptionError at the
// constant's line (or the operator's, for a constant not in the description):
//   "FILE:N: operator 'NAME' (KIND): runtime constant 'C' is "TEXT", not FORM"
// with the text quoted as the description gives it (control characters escaped) and the form in
// the description's words (expectedForm: "a whole number from 1 to 2147483647"); a secret
// constant's text is not shown. Returns otherwise. Called after the operator's construction,
// whether it failed (with whatever exception a class between wrapped the refusal in) or not (a
// refusal caught inside it still stops the start). `description` must hold the operator.
void refuseConstantValue(const OperatorContext& context, const AppDescription& description);

}  // namespace FLQ
