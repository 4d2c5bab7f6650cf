// Native com.orvik.torrixx.messaging.jms.JMSSink: sends one message per record to the broker
// destination that its set-up designates.
//
// Set-up: `connectionDocument` (a YAML file, ConnectionDocument.h; a relative path is taken from
// the processing element's data directory), `connection` and `access` (one entry of each).
// Records: the message text is the record's first attribute, which must be a ustring or rstring
// (a record type without one stops the operator: that is a wiring fault, not bad input). Messages
// go through a StompSender: at least once, every message held while the broker is down.
// Construction fails with FLQRuntimeOperatorException naming the operator for an unreadable or
// unusable document, an unknown connection or access, a broker that refuses the login. A broker
// that cannot be reached at start is an outage like a later one: logged (and written to standard
// error), retried, its messages held. No log line, trace or error text holds the password.
// The operator thread (complete) waits for the input's final marker, then until every message is
// confirmed; once shutdown is requested it gives both together the connection's shutdownGraceMs
// (a shutdown request alone does not end the input: messages still arrive until the final
// marker), says once that it waits for the broker's confirmation of so many messages, and what
// is still unconfirmed then is lost (logged, counted). A second stop request
// (ShutdownSignal::hurry) ends that wait within 200 ms, with the same outcome as the grace's end.
// Metrics: nMessagesSent (confirmed), nMessagesLost, nMessagesRefused, nMessagesBuffered (current).
//
// With the database settings of the database operators (dbName given, with dbBackend, dbHost,
// dbPort, dbSchema, dbUser, dbPassword, and optionally dbPoolMaxSize and the shared settings of
// SharedDatabaseSettings, of which dbRetryBufferRows and dbShutdownGraceSeconds are accepted and
// ignored here), the messages are the rows of kyv_routing_message that the
// operations-center database sink stored, sent in order of id (RoutingMessageBacklog): a record
// only says that one more is stored. The sender then holds at most its bufferMessages in memory
// however long an outage lasts, and what is unconfirmed at shutdown is not lost but sent at the
// next start; records that come after the grace has ended are counted and said in one line at
// shutdown(), as messages that wait for the next start. Construction fails, naming the operator,
// for database settings that cannot be used; construct() for a database that cannot be reached or
// migrated. Without dbName the messages are the records' texts, held in memory while the broker is
// down and lost at shutdown.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/hosted/HostedObject.h"
#include "platform/hosted/jms/ConnectionDocument.h"
#include "platform/hosted/jms/RoutingMessageBacklog.h"
#include "platform/messaging/StompSender.h"

namespace FLQ::JNI {

class JMSSinkClass final : public HostedObject, public lumo::messaging::SenderListener {
 public:
  JMSSinkClass(Operator& op, const OpSetup& setup);
  ~JMSSinkClass() override;
  // Starts the sender: connects to the broker, or logs that it is unavailable and retries.
  void construct() override;
  void processTuple(const Tuple& tuple, uint32 port) override;
  void processRaw(const NativeByteBuffer& buffer, uint32 port) override;
  void processPunctuation(Punctuation punct, uint32 port) override;
  void complete() override;
  void shutdown() override;

  // What the sender reports: to the log under the aspect "jms", and to the metrics.
  void log(bool error, const std::string& text) override;
  void counted(const lumo::messaging::SenderCounts& counts) override;

 private:
  // The line that says a stop waits for the broker, how long at most and what becomes of the rest.
  std::string waitLine() const;

  Operator& op_;
  JmsEndpoint endpoint_;
  std::unique_ptr<lumo::database::ConnectionPool> pool_;  // until construct(); none without dbName
  std::unique_ptr<RoutingMessageBacklog> backlog_;        // outlives sender_
  std::unique_ptr<lumo::messaging::StompSender> sender_;
  std::mutex mutex_;  // guards input_closed_
  std::condition_variable closed_;
  bool input_closed_ = false;
  std::atomic<std::uint64_t> stored_after_close_{0};  // records that came after the sender closed
};

}  // namespace FLQ::JNI
