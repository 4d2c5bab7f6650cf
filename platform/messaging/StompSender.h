// A RoutingSender over STOMP 1.2: one connection, SEND frames with a receipt each, up to
// max_unconfirmed of them awaiting their RECEIPT at a time.
//
// Each SEND carries destination, persistent:true (when options.persistent), amq-msg-type:text (so a
// JMS consumer of ActiveMQ gets a TextMessage), the configured properties as headers (escaped),
// kMessageIdProperty (the sender's start and the message's number: a consumer drops a message whose
// id it has seen, the copy a resend after a lost receipt makes), receipt and content-length; the
// body is the message's text as ActiveMQ's JMS consumers read it (toActiveMqText). A message leaves
// the buffer when its RECEIPT arrives, or when DeliveryRule gives it up: refused, then another
// message confirmed, then refused again (logged with the number of refusals and the broker's
// reason, and counted, once). A refused message is set aside (held, not sent) while the other
// messages go out, and offered again after the next confirmation, or alone after the pause when
// nothing else is to be sent; refusals with no confirmation between them are the destination
// refusing (a login that may not write to it): the messages are held and the broker counts as
// unavailable. The first refusal of a message set aside is logged with the broker's reason, those
// after it at most once a minute as a count (FLQ::PacedNotice). DeliveryRule says the whole rule.
//
// One I/O thread owns the connection. A connection that fails (closed, reset, an ERROR frame, no
// heart-beat from the broker within twice the agreed interval, no receipt within receipt_timeout,
// a broken frame) is replaced: at once after a session that stayed up reconnect_max, otherwise
// after a pause that doubles from reconnect_min to reconnect_max, as after a connect that fails.
// When the heart-beat and a receipt are both overdue, the missing heart-beat is named. A connect
// that fails, and a connection that ends before the broker confirmed anything on it and not at a
// refusal set aside or given up, is a failed attempt. The messages held are sent again on each new
// connection. While the broker is unavailable the buffer takes every message, past its size:
// nothing given is dropped. Messages set aside take no room in the buffer, up to its size of them
// (SendBuffer). An outage starts at a failed attempt and ends when the broker confirms a message,
// or accepts the login while nothing is held and no refusal is part of the outage; it is logged
// when it starts, with the broker's reason, once more for each of two causes first met later in
// it (a refused login, a destination that refuses messages), and once when it ends, with the
// number of messages held and of failed attempts. A frame the sender does not expect (a MESSAGE,
// say) is logged once per connection and the rest counted when it ends. A close ends the I/O thread
// wherever it is: a connect or a login under way is given up at once (not a failed attempt, nothing
// logged), however late the broker would answer; a sender connected at close sends DISCONNECT and
// waits up to a second for its receipt.
//
// With a SenderBacklog the messages are its stored rows, and the buffer is a window over them:
// send() only says that one more row is stored, and the I/O thread reads the rows after the last
// one it took, in order of id, as far as the buffer has room, whether the broker is up or not; so
// the buffer never holds more than buffer_messages besides at most as many set aside, however long
// the outage, and no caller waits for room. kMessageIdProperty is then the row's id, the same after
// a restart. What is confirmed is recorded in the backlog (at most once a second, and at close),
// and a sender started again begins after it: messages held or not yet read at close are not lost
// but left for the next start. A backlog that cannot be used is logged once per failure and
// retried.
//
// Threads: send, flush, close and counts are safe from any thread. Of close() calls at once, the
// first whose grace ends stops the sender; the others return once it is stopped. The listener is
// called from the I/O thread and from the callers of send and close.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/messaging/DeliveryRule.h"
#include "platform/messaging/RoutingSender.h"
#include "platform/messaging/SendBuffer.h"
#include "platform/messaging/SenderBacklog.h"
#include "platform/messaging/StompConnection.h"
#include "platform/messaging/StompOptions.h"
#include "platform/runtime/PacedNotice.h"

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
  // The connection ended with `why`: logs what DeliveryRule makes of it and returns the pause
  // before the next connect.
  Millis endSession(const std::string& why);
  // Why an attempt failed, as far as the outage's lines tell causes apart.
  enum class Cause { kOther, kLoginRefused, kDestinationRefuses };
  // A connect that failed or a connection that ended before the broker confirmed anything on it,
  // an outage. Logs the news.
  void failedAttempt(const std::string& why, Cause cause);
  // Every message taken is confirmed (or given up), none left unread or lost. REQUIRES: mutex_.
  bool done() const;
  // Ends the outage; returns the line that says so, with the `held` messages. REQUIRES: mutex_
  // held, an outage.
  std::string outageEnded(std::size_t held);
  // One round on the open connection: fill the output, wait, write, read. Throws StompIoError or
  // StompProtocolError when the connection failed.
  void pump();
  // Reads what the broker sent and answers its frames, those before the end of the stream too.
  void readAndHandle();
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
  // Says how many unexpected frames followed the first one logged on the connection that ended.
  void reportUnexpected();
  // Says how many refusals of messages set aside were not said, when it is time.
  void reportRefusals();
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
  std::uint64_t unexpected_frames_ = 0;  // the I/O thread's: on this connection
  bool destination_refused_ = false;     // the I/O thread's: the session ended at such a refusal
  FLQ::PacedNotice refusal_notice_;       // the I/O thread's
  // The I/O thread's; called under mutex_ where its answer moves messages in buffer_.
  DeliveryRule rule_;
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
  bool reachable_ = true;         // no outage: rule_'s, for the callers' threads
  unsigned causes_said_ = 0;      // the outage's causes said (bits by Cause)
  bool sleeping_ = false;         // the I/O thread waits with nothing to write
  bool closed_ = false;
  bool stop_ = false;              // set by the one close() that stops the sender
  bool stopped_ = false;           // that close() is done: the I/O thread joined, all reported
  bool left_unconfirmed_ = false;  // that close() took messages unconfirmed, or left rows unread
  std::string last_error_;
  std::thread thread_;
};

}  // namespace lumo::messaging
