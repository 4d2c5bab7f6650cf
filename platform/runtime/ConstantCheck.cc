/*
 * Turns an operator's runtime-constant problems into AppDescriptionError messages placed at the
 * constant's line in the description. The three public checks each read what the OperatorContext
 * recorded. refuseConstantValue reports a value the operator refused, refuseUnreadConstants
 * reports the first given constant never asked for, and refuseMisspeltConstants does the same only
 * for a likely misspelling of a missing name. Both refusal paths find the operator's description
 * by name and fall back to the operator's own line when the constant has none.
 */
#include "platform/runtime/ConstantCheck.h"

#include "platform/runtime/Serialization.h"

namespace FLQ {
namespace {

// Searches every processing element in order and returns the first operator with that name;
// throwing here is why callers require `description` to hold the operator.
const OperatorDescription& describedOperator(const std::string& name,
                                             const AppDescription& description) {
  for (const ProcessingElementDescription& pe : description.processing_elements) {
    for (const OperatorDescription& od : pe.operators) {
      if (od.name == name) return od;
    }
  }
  throw AppDescriptionError("no operator named '" + name + "' in the description");
}

[[noreturn]] void refuseConstant(const OperatorContext& context, const AppDescription& description,
                                 const std::string& name, const std::set<std::string>& asked) {
  const OperatorDescription& od = describedOperator(context.getName(), description);
  const auto line = od.constant_lines.find(name);
  std::string message =
      description.where(line == od.constant_lines.end() ? od.line : line->second) + ": operator '" +
      context.getName() + "' (" + context.getKind() + ") does not read runtime constant '" + name +
      "'";
  // A close-name hint wins over the full list; without one, asked {a, b} ends the message with ";
  // it reads: a, b" in set order.
  if (const std::string hint = didYouMean(name, asked); !hint.empty()) {
    message += hint;
  } else if (asked.empty()) {
    message += "; it reads no runtime constants";
  } else {
    message += "; it reads:";
    const char* separator = " ";
    for (const std::string& known : asked) {
      message += separator + known;
      separator = ", ";
    }
  }
  throw AppDescriptionError(message);
}

[[noreturn]] void refuseConstant(const OperatorContext& context, const AppDescription& description,
                                 const OperatorContext::RefusedRTC& refused) {
  const OperatorDescription& od = describedOperator(context.getName(), description);
  const auto line = od.constant_lines.find(refused.name);
  const int at = line == od.constant_lines.end() ? od.line : line->second;
  std::string message = description.where(at) + ": operator '" + context.getName() + "' (" +
                        context.getKind() + "): runtime constant '" + refused.name + "' is ";
  // Secret names keep their text out of the message, showing only the expected form.
  if (isSecretRTC(refused.name)) {
    message += "not " + refused.expected + " (its value is not shown)";
  } else {
    writeQuoted(message, refused.value);
    message += ", not " + refused.expected;
  }
  throw AppDescriptionError(message);
}

}  // namespace

void refuseConstantValue(const OperatorContext& context, const AppDescription& description) {
  if (const auto refused = context.refusedRTC()) refuseConstant(context, description, *refused);
}

void refuseUnreadConstants(const OperatorContext& context, const AppDescription& description) {
  const std::set<std::string> asked = context.askedRTCs();
  // Throws at the first unasked constant in the container's order, so one run reports at most one
  // constant.
  for (const auto& [name, text] : context.constants()) {
    if (asked.count(name) == 0) refuseConstant(context, description, name, asked);
  }
}

void refuseMisspeltConstants(const OperatorContext& context, const AppDescription& description) {
  const std::set<std::string> asked = context.askedRTCs();
  std::set<std::string> lacking;
  // Names asked for but absent. Example: asked {maxBytes}, given {maxByte} leaves lacking as
  // {maxBytes}, and the unasked maxByte is then tested against it.
  for (const std::string& name : asked) {
    if (context.constants().count(name) == 0) lacking.insert(name);
  }
  for (const auto& [name, text] : context.constants()) {
    // Only an unasked constant that nearestName ties to a lacking name is refused; others are left
    // alone.
    if (asked.count(name) == 0 && nearestName(name, lacking)) {
      refuseConstant(context, description, name, asked);
    }
  }
}

}  // namespace FLQ
