// The JMS sink's backlog: the routing messages that the operations-center database sink stored in
// kyv_routing_message, read back in order of id, and kyv_routing_sent, the one-row record of the id
// through which the broker confirmed them (schema version 4).
//
// Sessions come from the pool (its first one migrates the schema); a session that no longer
// answers is dropped, so the next call reconnects. Errors are thrown as std::runtime_error whose
// text is scrubbed of the password. Used by one thread at a time (SenderBacklog).
#pragma once

#include <memory>

#include "platform/database/ConnectionPool.h"
#include "platform/messaging/SenderBacklog.h"

namespace FLQ::JNI {

class RoutingMessageBacklog final : public lumo::messaging::SenderBacklog {
 public:
  explicit RoutingMessageBacklog(std::unique_ptr<lumo::database::ConnectionPool> pool);

  std::uint64_t confirmedThrough() override;
  std::vector<lumo::messaging::StoredMessage> readAfter(std::uint64_t after,
                                                        std::size_t limit) override;
  void recordConfirmed(std::uint64_t id) override;

 private:
  std::unique_ptr<lumo::database::ConnectionPool> pool_;
};

}  // namespace FLQ::JNI
