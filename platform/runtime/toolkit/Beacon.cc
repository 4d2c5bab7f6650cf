/*
 * Builds a source operator that submits one reusable record of a type looked up by name in the
 * tuple registry. The constructor parses every "attr." constant into that record once, refusing an
 * unknown attribute or unreadable text, and sets aside the attributes marked IterationCount() so
 * that process can write the record's number into them before each submit. process runs on the one
 * thread created here and paces records by the runtime clock.
 */
#include "platform/runtime/toolkit/Beacon.h"

namespace FLQ {
namespace {
constexpr char kAttributePrefix[] = "attr.";
constexpr char kIterationCount[] = "IterationCount()";
}  // namespace

Beacon::Beacon(OperatorContext& context) : Operator(context) {
  std::string type = getRTC<rstring>("type");
  const TupleDescriptor* descriptor = TupleRegistry::instance().find(type);
  if (descriptor == nullptr) {
    context.refuseRTC("type", type, "a record type of a loaded library",
                      ": no record type " + type);
  }
  record_ = descriptor->create();
  counted_ = hasRTC("iterations");
  if (counted_) initRTC("iterations", iterations_);
  period_ = getRTC<float64>("period", period_, {.min = 0});
  init_delay_ = getRTC<float64>("initDelay", init_delay_, {.min = 0});
  for (const auto& constant : context.constants()) {
    const std::string& name = constant.first;
    // rfind with position 0 matches only names that begin with "attr."; other constants are
    // skipped.
    if (name.rfind(kAttributePrefix, 0) != 0) continue;
    const std::string& text = *context.findRTC(name);  // asked for, so the start-up check takes it
    // sizeof counts the terminating NUL, so this cuts 5 characters: "attr.speed" gives "speed".
    std::string attribute = name.substr(sizeof kAttributePrefix - 1);
    int index = descriptor->getAttributeIndex(attribute);
    if (index < 0) {
      // The name is at fault, not the value: said in the value's place all the same.
      context.refuseRTC(name, text, "a setting of an attribute of " + type,
                        ": no attribute " + attribute + " in " + type);
    }
    // A counted attribute is not parsed here; process overwrites it before every submit.
    if (text == kIterationCount) {
      counted_attributes_.push_back(static_cast<std::size_t>(index));
      continue;
    }
    const ValueHandle value = record_->getAttributeValue(static_cast<std::size_t>(index));
    try {
      TextReader in(text);
      value.fromText(in);
    } catch (const FLQRuntimeException&) {
      context.refuseRTC(name, text, "a value of type " + value.getType().name());
    }
  }
  createThreads(1);
}

void Beacon::process(uint32) {
  if (init_delay_ > 0 && getPE().waitOnRuntimeClock(init_delay_)) return;
  // With counted_ false the condition always holds, so only a shutdown or a wait ends the loop.
  // With `iterations` 0 nothing is submitted, but the marker still follows.
  for (uint64 i = 0; !counted_ || i < iterations_; ++i) {
    if (getShutdownRequested()) return;
    for (std::size_t a : counted_attributes_) {
      // The count goes through its text, so i = 3 is parsed as "3" by the attribute's own
      // fromText.
      std::string text = std::to_string(i);
      TextReader in(text);
      record_->getAttributeValue(a).fromText(in);
    }
    submit(*record_, 0);
    // Returning here skips the window marker below.
    if (period_ > 0 && getPE().waitOnRuntimeClock(period_)) return;
  }
  if (!getShutdownRequested()) submit(Punctuation::WindowMarker, 0);
}

FLQ_REGISTER_OPERATOR("Beacon", Beacon);

}  // namespace FLQ
