// A RoutingSender over STOMP 1.2: one connection, SEND frames with a receipt each, up to
// max_unconfirmed of them awaiting their RECEIPT at a time.
//
// Each SEND carries destination, persistent:true (when options.persistent), amq-msg-type:text (so a
// JMS consumer of ActiveMQ gets a TextMessage), the configured properties as headers (escaped),
// kMessageIdProperty (the sender's start and the message's number: a consumer drops a message whose
// id it has seen, the copy a resend after a lost receipt makes), receipt and content-length; the
// body is the message's text as ActiveMQ's JMS consumers read it (toActiveMqText). A message leaves
// the buffer when its RECEIPT arrives, or when it is refused for good: an ERROR frame names its
// receipt, the broker had confirmed the message it answered before, and it confirms the next one
// (logged with the broker's reason and counted). Until that next answer a refused message is set
// aside (held, not sent) and the messages after it go out. A second refusal before a confirmation
// is the destination refusing (a login that may not write to it): both messages are held, and the
// broker counts as unavailable. A refusal with no confirmation before it is not final either: the
// message is sent again once the broker confirms one.
//
// One I/O thread owns the connection. A connection that fails (closed, reset, an ERROR frame, no
// heart-beat from the broker within twice the agreed interval, no receipt within receipt_timeout)
// after the broker confirmed a message on it is replaced at once. A connect that fails, and a
// connection that ends before the broker confirmed anything on it, is a failed attempt: the next
// one waits a pause that doubles from reconnect_min to reconnect_max until the broker confirms a
// message again. The messages held are sent again on each new connection. While the broker is
// unavailable the buffer takes every message, past its size: nothing given is dropped. An outage
// starts at a failed attempt (but for one refused message, set aside) and ends when the broker
// confirms a message, or accepts the login while no message is held; it is logged once when it
// starts, with the broker's reason (and again when a broker that is back refuses the login), and
// once when it ends, with the number of messages held and of failed attempts. A sender connected
// at close sends DISCONNECT and waits up to a second for its receipt.
//
// With a SenderBacklog the messages are its stored rows, and the buffer is a window over them:
// send() only says that one more row is stored, and the I/O thread reads the rows after the last
// one it took, in order of id, as far as the buffer has room, whether the broker is up or not; so
// the buffer never holds more than buffer_messages, however long the outage, and no caller waits
// for room. kMessageIdProperty is then the row's id, the same after a restart. What is confirmed is
// recorded in the backlog (at most once a second, and at close), and a sender started again begins
// after it: messages held or not yet read at close are not lost but left for the next start. A
// backlog that cannot be used is logged once per failure and retried.
//
// Threads: send, flush, close and counts are safe from any thread; the listener is called from
// the I/O thread and from the callers of send and close.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/messaging/RoutingSender.h"
#include "platform/messaging/SendBuffer.h"
#include "platform/messaging/SenderBacklog.h"
#include "platform/messaging/StompConnection.h"
#include "platform/messaging/StompOptions.h"

namespace lumo::messaging {

class StompSender final : public RoutingSender {
 public:
  // Tries to connect before it returns: throws StompConnectError when the broker refuses the login,
  // std::invalid_argument for options that checkOptions refuses. A broker that cannot be reached
  // (or does not answer the login) is an outage from the start: logged, and retried as a lost
  // one. `listener` and `backlog` (nullptr: none) must outlive the sender; without a backlog the
  // messages are those given to send(). Exceptions of the backlog's confirmedThrough() pass on.
  StompSender(StompOptions options, SenderListener& listener, SenderBacklog* backlog = nullptr);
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
  // A new connection: what was in flight is sent again.
  void beginSession();
  // A connect that failed (`login_refused`: the broker refused the login) or a connection that
  // ended before the broker confirmed anything on it; an outage starts unless `starts_outage` is
  // false. Logs the news.
  void failedAttempt(const std::string& why, bool starts_outage, bool login_refused);
  // Ends the outage; returns the line that says so, with the `held` messages. REQUIRES: mutex_
  // held, an outage.
  std::string outageEnded(std::size_t held);
  // One round on the open connection: fill the output, wait, write, read. Throws StompIoError or
  // StompProtocolError when the connection failed.
  void pump();
  void handle(const StompFrame& frame);
  void wake();
  // With a backlog: the stored rows after the last one taken, as far as the buffer has room.
  void refill();
  // With a backlog: records the stored id through which every message is done with, when it moved
  // on and `now` or a second passed since the last record.
  void recordConfirmed(bool now);
  // A backlog call failed (logged when the backlog had been answering) or succeeded.
  void backlogFailed(const std::string& what, const std::exception& e);
  void backlogAnswered();
  void report(bool error, const std::string& text);
  void reportCounts();
  // A short description of a message for a log line.
  static std::string excerpt(const std::string& body);

  const StompOptions options_;
  SenderListener& listener_;
  SenderBacklog* const backlog_;
  std::string head_;  // the fixed SEND headers in wire form, up to the message id's number
  int wake_fd_ = -1;  // eventfd: send() and close() wake the I/O thread
  std::unique_ptr<StompConnection> connection_;  // the I/O thread's
  std::string out_;                              // the I/O thread's: bytes not yet written
  std::chrono::steady_clock::time_point last_write_, last_read_, last_progress_;
  bool proved_ = false;  // the I/O thread's: the broker confirmed a message on this connection
  // Refusals, kept by the I/O thread under mutex_: the message set aside after a refusal, its
  // excerpt and the broker's reason, whether a confirmation came before it, and whether the last
  // answer to a SEND was a confirmation.
  std::optional<std::uint64_t> aside_;
  std::string aside_text_, aside_reason_;
  bool aside_after_confirmed_ = false;
  bool confirmed_last_ = false;
  // The backlog's, kept by the I/O thread (and by close() after it ended).
  std::uint64_t recorded_ = 0;  // confirmed through this id, as last recorded
  std::chrono::steady_clock::time_point recorded_at_, backlog_retry_at_;
  bool backlog_failing_ = false;

  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable changed_;
  SendBuffer buffer_;
  SenderCounts counts_;
  bool pending_ = false;          // with a backlog: rows may be stored after the last one taken
  bool reading_ = false;          // with a backlog: the I/O thread reads rows (flush waits for it)
  std::uint64_t last_taken_ = 0;  // with a backlog: the id of the last row taken into the buffer
  bool reachable_ = true;         // no outage
  int attempts_ = 0;              // the failed attempts of the current outage
  bool refused_ = false;          // the last failed connect was a refused login
  bool sleeping_ = false;         // the I/O thread waits with nothing to write
  bool closed_ = false;
  bool stop_ = false;
  std::string last_error_;
  std::thread thread_;
};

}  // namespace lumo::messaging
