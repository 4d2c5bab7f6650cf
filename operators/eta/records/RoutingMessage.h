// One message for the operations center's JMS channel: the operations-center database sink emits
// it, the JMS sink sends its text.
#pragma once

#include "platform/runtime/Tuple.h"

namespace com::orvik::qrl::pendar::lumo::main {

struct RoutingMessage : FLQ::TupleBase<RoutingMessage> {
  FLQ::ustring routingMessage;
  FLQ_TUPLE(RoutingMessage, "tuple<ustring routingMessage>", routingMessage)
};

}  // namespace com::orvik::qrl::pendar::lumo::main
