/*
 * Checks the settings once at construction, where a bad switch, a switched-on load without exactly
 * one trigger run, or an out-of-range port stops the operator. After that, each trigger is taken
 * under the state mutex and is either dropped or logged and forwarded.
 */
#include "operators/history/loads/HistoryQueryGate.h"

#include <string>

#include "lib/logging/ZWLogger.h"

namespace JourneyShapeHistory::historyDBLoader {

HistoryQuery::HistoryQuery(FLQ::OperatorContext& context) : Operator(context) {
  load_ = context.requiredRTC<FLQ::boolean>("loadSwitch");
  initRTC("logSource", log_source_);
  initRTC("logKey", log_key_);
  initRTC("outputPort", port_);
  const auto iterations = context.requiredRTC<FLQ::uint32>("triggerIterations");
  // The run count is only checked when the load is on, so a switched-off gate accepts any value, 0
  // included.
  if (load_ && iterations != 1) {
    context.refuseGivenRTC(
        "triggerIterations", "1 while the initial load is on",
        " is " + std::to_string(iterations) +
            " while the initial load is on; the load must run exactly once (1), or the history "
            "adapter never leaves its loading phase (0) or takes every journey in repeatedly");
  }
  // Ports count from 0, so a value equal to the number of ports is already out of range.
  if (port_ >= getNumberOfOutputPorts()) {
    context.refuseGivenRTC(
        "outputPort",
        "an output port of the " + std::to_string(getNumberOfOutputPorts()) + " the operator has",
        " names output port " + std::to_string(port_) + ", but the operator has " +
            std::to_string(getNumberOfOutputPorts()));
  }
}

void HistoryQuery::process(const FLQ::Tuple& tuple, FLQ::uint32) {
  const auto& trigger = tuple.as<com::orvik::qrl::pendar::lumo::main::SampleIntervalTrigger>();
  FLQ::AutoPortMutex lock(mutex_, *this);
  if (!load_) return;
  ZWLogger::InfoMessage(log_source_, log_key_);
  // The trigger goes out unchanged, after its single log message.
  submit(trigger, port_);
}

FLQ_REGISTER_OPERATOR("JourneyShapeHistory::historyDBLoader::HistoryQuery", HistoryQuery);

}  // namespace JourneyShapeHistory::historyDBLoader
