// A RoutingSender over STOMP 1.2: one connection, SEND frames with a receipt each, up to
// max_unconfirmed of them awaiting their RECEIPT at a time.
//
// Each SEND carries destination, persistent:true (when options.persistent), amq-msg-type:text (so a
// JMS consumer of ActiveMQ gets a TextMessage), the configured properties as headers (escaped),
// kMessageIdProperty (the sender's start and the message's number: a consumer drops a message whose
// id it has seen, the copy a resend after a lost receipt makes), receipt and content-length; the
// body is the message's text as ActiveMQ's JMS consumers read it (toActiveMqText). A message leaves
// the buffer when its RECEIPT arrives, or when an ERROR frame names its receipt (refused: logged
// with the broker's reason and counted).
//
// One I/O thread owns the connection. A connection that fails (closed, reset, an ERROR frame, no
// heart-beat from the broker within twice the agreed interval, no receipt within receipt_timeout)
// is replaced at once; while no new one can be made, the thread retries with a pause doubling from
// reconnect_min to reconnect_max, and the messages held are sent again on the new connection.
// While the broker is down the buffer takes every message, past its size: nothing given is dropped.
// Outages are logged once when they start (and when a broker that is back refuses the login) and
// once when they end, with the number of messages held.
//
// Threads: send, flush, close and counts are safe from any thread; the listener is called from
// the I/O thread and from the callers of send and close.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/messaging/RoutingSender.h"
#include "platform/messaging/SendBuffer.h"
#include "platform/messaging/StompConnection.h"
#include "platform/messaging/StompOptions.h"

namespace lumo::messaging {

class StompSender final : public RoutingSender {
 public:
  // Tries to connect before it returns: throws StompConnectError when the broker refuses the login,
  // std::invalid_argument for options that checkOptions refuses. A broker that cannot be reached
  // (or does not answer the login) is an outage from the start: logged, and retried as a lost
  // one. `listener` must outlive the sender.
  StompSender(StompOptions options, SenderListener& listener);
  // Closes without a grace period.
  ~StompSender() override;

  bool send(std::string body) override;
  bool flush(Millis timeout) override;
  void close(Millis grace) override;
  SenderCounts counts() const override;
  // Why the broker is unavailable now; empty while it is connected or being reconnected.
  std::string unavailableReason() const;

 private:
  void run();
  // One round on the open connection: fill the output, wait, write, read. Throws StompIoError or
  // StompProtocolError when the connection failed.
  void pump();
  void handle(const StompFrame& frame);
  void wake();
  void report(bool error, const std::string& text);
  void reportCounts();
  // A short description of a message for a log line.
  static std::string excerpt(const std::string& body);

  const StompOptions options_;
  SenderListener& listener_;
  std::string head_;  // the fixed SEND headers in wire form, up to the message id's number
  int wake_fd_ = -1;                             // eventfd: send() and close() wake the I/O thread
  std::unique_ptr<StompConnection> connection_;  // the I/O thread's
  std::string out_;                              // the I/O thread's: bytes not yet written
  std::chrono::steady_clock::time_point last_write_, last_read_, last_progress_;

  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable changed_;
  SendBuffer buffer_;
  SenderCounts counts_;
  bool reachable_ = true;
  bool refused_ = false;   // the last failed connect was a refused login
  bool sleeping_ = false;  // the I/O thread waits with nothing to write
  bool closed_ = false;
  bool stop_ = false;
  std::string last_error_;
  std::thread thread_;
};

}  // namespace lumo::messaging
