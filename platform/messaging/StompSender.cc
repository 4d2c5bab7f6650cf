#include "platform/messaging/StompSender.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <vector>

#include "platform/messaging/ActiveMqText.h"

namespace lumo::messaging {
namespace {

using Clock = std::chrono::steady_clock;

// Output gathered per round: large enough for many frames per write, small enough that receipts
// are read while a long backlog is sent.
constexpr std::size_t kOutputBatch = 256 * 1024;

// How often the confirmed id is recorded in a backlog: a sender started again after a crash sends
// at most this long's confirmations a second time.
constexpr std::chrono::seconds kRecordEvery(1);

// How long a closing sender waits for the receipt of its DISCONNECT: a broker answers it at once,
// and a stop must not wait for one that does not.
constexpr Millis kLogoutWait(1000);

std::string scrubbed(std::string text, const std::string& secret) {
  if (secret.empty()) return text;
  for (std::size_t at = text.find(secret); at != std::string::npos;
       at = text.find(secret, at + 8)) {
    text.replace(at, secret.size(), "********");
  }
  return text;
}

}  // namespace

StompSender::StompSender(StompOptions options, SenderListener& listener, SenderBacklog* backlog)
    : options_(std::move(options)),
      listener_(listener),
      backlog_(backlog),
      rule_(std::max(options_.reconnect_min, Millis(1)),
            std::max({options_.reconnect_min, options_.reconnect_max, Millis(1)})),
      buffer_(std::max<std::size_t>(options_.buffer_messages, 1)) {
  if (const std::string why = checkOptions(options_); !why.empty()) {
    throw std::invalid_argument(why);
  }
  head_ = "destination:" + escapeHeader(options_.destination) + "\n";
  if (options_.persistent) head_ += "persistent:true\n";
  head_ += "amq-msg-type:text\n";
  for (const auto& [name, value] : options_.properties) {
    head_ += escapeHeader(name) + ":" + escapeHeader(value) + "\n";
  }
  head_ += std::string(kMessageIdProperty) + ":";
  if (backlog_ != nullptr) {
    // A stored message's id is its row's, the same for every sender that reads it.
    recorded_ = last_taken_ = backlog_->confirmedThrough();
    pending_ = true;
  } else {
    // The sender's start in microseconds: ids of different senders (a restarted lumo) differ.
    const auto started = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    head_ += std::to_string(started.count()) + "-";
  }
  try {
    connection_ = StompConnection::open(options_);
  } catch (const StompConnectError& e) {
    if (e.refused()) throw StompConnectError(scrubbed(e.what(), options_.passcode), true);
    // Not there yet (a broker that starts after lumo): an outage from the start.
    rule_.connectFailed();
    reachable_ = false;
    last_error_ = scrubbed(e.what(), options_.passcode);
    report(true, "broker unavailable, 0 messages held for retry: " + last_error_);
  }
  wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd_ < 0) throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
  last_write_ = last_read_ = last_progress_ = Clock::now();
  thread_ = std::thread([this] { run(); });
}

StompSender::~StompSender() {
  close(Millis(0));
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void StompSender::report(bool error, const std::string& text) {
  listener_.log(error, scrubbed(text, options_.passcode));
}

void StompSender::reportCounts() {
  SenderCounts c;
  {
    std::lock_guard lock(mutex_);
    c = counts_;
  }
  listener_.counted(c);
}

std::string StompSender::excerpt(const std::string& body) {
  constexpr std::size_t kShown = 120;
  std::string text = std::to_string(body.size()) + " bytes, \"" + body.substr(0, kShown);
  return text + (body.size() > kShown ? "...\"" : "\"");
}

void StompSender::wake() {
  const std::uint64_t one = 1;
  // A full counter still wakes the thread; nothing else can fail here.
  (void)!::write(wake_fd_, &one, sizeof one);
}

bool StompSender::send(std::string body) {
  if (backlog_ != nullptr) {
    // The message is the backlog's next row, read in order by the I/O thread.
    std::lock_guard lock(mutex_);
    if (closed_) return false;  // stored: the next start sends it
    pending_ = true;
    if (sleeping_) {
      sleeping_ = false;
      wake();
    }
    return true;
  }
  body = toActiveMqText(std::move(body));
  std::unique_lock lock(mutex_);
  // Back-pressure while the broker keeps up; a broker that is down must not stall the stream.
  changed_.wait(lock, [this] { return !buffer_.full() || !reachable_ || closed_; });
  if (closed_) {
    ++counts_.lost;
    lock.unlock();
    report(true, "message lost (" + excerpt(body) + "): it arrived after the sender closed");
    reportCounts();
    return false;
  }
  // Past the buffer's size only while the broker is down: dropping would lose a stored message.
  buffer_.push(std::move(body));
  counts_.buffered = buffer_.size();
  if (sleeping_) {
    sleeping_ = false;
    wake();
  }
  return true;
}

bool StompSender::done() const {
  return buffer_.empty() && !pending_ && !reading_ && !left_unconfirmed_;
}

bool StompSender::flush(Millis timeout) {
  std::unique_lock lock(mutex_);
  // A close() on another thread may take what is held: then not everything was confirmed.
  changed_.wait_for(lock, timeout, [this] { return done() || stop_; });
  return done();
}

void StompSender::close(Millis grace) {
  std::vector<SendBuffer::Message> left;
  std::string reason;
  bool unread = false;
  {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, grace, [this] { return done() || stop_; });
    if (stop_) {
      // Another close() stops the sender (or did): it alone joins the I/O thread. This one
      // returns once that one has, so that the sender is closed when any close() returns.
      changed_.wait(lock, [this] { return stopped_; });
      return;
    }
    closed_ = stop_ = true;
    left = buffer_.takeAll();
    unread = pending_;
    left_unconfirmed_ = !left.empty() || unread;
    if (backlog_ == nullptr) counts_.lost += left.size();
    counts_.buffered = 0;
    reason = reachable_ ? "not confirmed by the broker in time at shutdown"
                        : "the broker is unavailable at shutdown: " + last_error_;
    changed_.notify_all();
  }
  wake();
  thread_.join();
  if (backlog_ != nullptr) {
    recordConfirmed(true);
    if (!left.empty() || unread) {
      report(false, "stopping with " + std::to_string(left.size()) +
                        " messages held unconfirmed (" + reason +
                        "): the messages stored after id " + std::to_string(recorded_) +
                        " are sent at the next start");
    }
  } else {
    for (const auto& m : left) report(true, "message lost (" + excerpt(m.body) + "): " + reason);
    if (!left.empty()) {
      report(true, std::to_string(left.size()) + " messages not sent at shutdown: " + reason);
    }
  }
  reportCounts();
  std::lock_guard lock(mutex_);
  stopped_ = true;
  changed_.notify_all();
}

SenderCounts StompSender::counts() const {
  std::lock_guard lock(mutex_);
  return counts_;
}

std::string StompSender::unavailableReason() const {
  std::lock_guard lock(mutex_);
  return reachable_ ? std::string() : last_error_;
}

void StompSender::run() {
  auto waitOut = [this](Millis pause) {
    if (pause.count() == 0) return;
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, pause, [this] { return stop_; });
  };
  // A close() during a connect or a login wakes it as it wakes a round: a broker that answers
  // the login late once held the stop for the whole login.
  const StompCancel cancel{wake_fd_, [this] {
                             std::lock_guard lock(mutex_);
                             return stop_;
                           }};
  if (connection_) beginSession();  // the one the constructor opened
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stop_) break;
    }
    refill();
    recordConfirmed(false);
    reportRefusals();
    if (!connection_) {
      try {
        connection_ = StompConnection::open(options_, cancel);
      } catch (const StompOpenCancelled&) {
        break;  // not a failed attempt: close() took what is held
      } catch (const StompConnectError& e) {
        const Millis pause = rule_.connectFailed();
        failedAttempt(scrubbed(e.what(), options_.passcode),
                      e.refused() ? Cause::kLoginRefused : Cause::kOther);
        waitOut(pause);
        continue;
      }
      beginSession();
      // The login may have used up the wake of a message given or stored meanwhile: the next
      // round starts from the loop's top, which reads the rows stored (and sees a stop).
      continue;
    }
    try {
      pump();
    } catch (const std::exception& e) {
      connection_.reset();
      waitOut(endSession(scrubbed(e.what(), options_.passcode)));
    }
  }
  if (connection_) connection_->disconnect(out_, kLogoutWait);
  connection_.reset();
  reportUnexpected();
}

void StompSender::beginSession() {
  out_.clear();
  last_write_ = last_read_ = last_progress_ = Clock::now();
  std::string line;
  {
    std::lock_guard lock(mutex_);
    buffer_.rewind();
    const std::size_t held = buffer_.size();
    const bool others_held = held > buffer_.aside();
    const auto offered = rule_.sessionBegan(
        Clock::now(), others_held, others_held ? std::vector<std::uint64_t>() : buffer_.asideIds());
    if (offered) buffer_.release(*offered);
    if (!reachable_ && !rule_.outage()) line = outageEnded(held);
  }
  if (!line.empty()) report(false, line);
}

Millis StompSender::endSession(const std::string& why) {
  reportUnexpected();
  bool others_held;
  {
    std::lock_guard lock(mutex_);
    others_held = buffer_.size() > buffer_.aside();
  }
  const DeliveryRule::SessionEnd end = rule_.sessionEnded(Clock::now(), others_held);
  const Cause cause = destination_refused_ ? Cause::kDestinationRefuses : Cause::kOther;
  destination_refused_ = false;
  switch (end.end) {
    case DeliveryRule::End::kFailedAttempt:
      failedAttempt(why, cause);
      break;
    case DeliveryRule::End::kLost:
      report(true, "connection to the broker lost, reconnecting" +
                       (end.pause.count() > 0
                            ? " in " + std::to_string(end.pause.count()) + " ms"
                            : std::string()) +
                       ": " + why);
      break;
    case DeliveryRule::End::kMessageRefused:
      break;  // said when the broker refused it
  }
  return end.pause;
}

void StompSender::reportUnexpected() {
  if (unexpected_frames_ > 1) {
    report(true, std::to_string(unexpected_frames_ - 1) +
                     " more unexpected frames from the broker ignored on that connection");
  }
  unexpected_frames_ = 0;
}

void StompSender::reportRefusals() {
  if (const auto line = refusal_notice_.due(Clock::now().time_since_epoch())) {
    report(true, "the broker refused " + std::to_string(line->count) +
                     " more messages in the last minute, each held to be offered again");
  }
}

void StompSender::failedAttempt(const std::string& why, Cause cause) {
  std::unique_lock lock(mutex_);
  // One line when the outage starts, and one more for each cause said first later on: a broker
  // that alternates between refusing the login and another failure once had a line per login.
  bool news = false;
  if (reachable_) {
    reachable_ = false;
    causes_said_ = 0;
    news = true;
  }
  const unsigned bit = 1u << static_cast<unsigned>(cause);
  if (cause != Cause::kOther && (causes_said_ & bit) == 0) news = true;
  causes_said_ |= bit;
  last_error_ = why;
  const std::size_t held = buffer_.size();
  changed_.notify_all();  // senders waiting for room take their messages instead
  lock.unlock();
  if (news) {
    report(true,
           "broker unavailable, " + std::to_string(held) + " messages held for retry: " + why);
  }
}

std::string StompSender::outageEnded(std::size_t held) {
  reachable_ = true;
  last_error_.clear();
  changed_.notify_all();
  const int attempts = rule_.failedAttempts();
  return "broker reachable again, sending the " + std::to_string(held) + " messages held (after " +
         std::to_string(attempts) + (attempts == 1 ? " failed attempt)" : " failed attempts)");
}

void StompSender::refill() {
  if (backlog_ == nullptr) return;
  std::uint64_t after = 0;
  std::size_t room = 0;
  {
    std::lock_guard lock(mutex_);
    if (!pending_ || buffer_.full()) return;
    if (backlog_failing_ && Clock::now() < backlog_retry_at_) return;
    room = buffer_.room();
    after = last_taken_;
    // Cleared before the read: a row stored during it sets it again, and the next read finds it.
    pending_ = false;
    reading_ = true;
  }
  std::vector<StoredMessage> rows;
  try {
    rows = backlog_->readAfter(after, room);
  } catch (const std::exception& e) {
    {
      std::lock_guard lock(mutex_);
      pending_ = true;
      reading_ = false;
    }
    backlogFailed("reading the stored messages", e);
    return;
  }
  backlogAnswered();
  for (StoredMessage& r : rows) r.body = toActiveMqText(std::move(r.body));
  std::lock_guard lock(mutex_);
  for (StoredMessage& r : rows) {
    buffer_.push(std::move(r.body), r.id);
    last_taken_ = r.id;
  }
  if (rows.size() >= room) pending_ = true;  // the window is full; more may be stored
  reading_ = false;
  counts_.buffered = buffer_.size();
  changed_.notify_all();
}

void StompSender::recordConfirmed(bool now) {
  if (backlog_ == nullptr) return;
  std::uint64_t through = 0;
  {
    std::lock_guard lock(mutex_);
    through = buffer_.settledKey();
  }
  const auto at = Clock::now();
  if (through <= recorded_) return;
  if (!now && (at - recorded_at_ < kRecordEvery || (backlog_failing_ && at < backlog_retry_at_))) {
    return;
  }
  try {
    backlog_->recordConfirmed(through);
  } catch (const std::exception& e) {
    backlogFailed("recording the confirmed messages", e);
    return;
  }
  backlogAnswered();
  recorded_ = through;
  recorded_at_ = at;
}

void StompSender::backlogFailed(const std::string& what, const std::exception& e) {
  backlog_retry_at_ = Clock::now() + options_.reconnect_max;
  if (backlog_failing_) return;
  backlog_failing_ = true;
  report(true, what + " failed, retrying: " + e.what());
}

void StompSender::backlogAnswered() {
  if (!backlog_failing_) return;
  backlog_failing_ = false;
  report(false, "stored messages can be read and recorded again");
}

void StompSender::pump() {
  const auto now = Clock::now();
  bool idle, waiting;
  {
    std::lock_guard lock(mutex_);
    if (buffer_.inFlight() == 0) last_progress_ = now;
    char receipt[24];
    std::string head;
    while (buffer_.hasUnsent() && buffer_.inFlight() < options_.max_unconfirmed &&
           out_.size() < kOutputBatch) {
      const SendBuffer::Message& m = buffer_.takeUnsent();
      const auto end = std::to_chars(receipt, receipt + sizeof receipt, m.id).ptr;
      // The message's id ends the fixed headers; a resend carries the same one.
      head.assign(head_);
      if (m.key != 0) {
        char key[24];
        head.append(key, std::to_chars(key, key + sizeof key, m.key).ptr) += '\n';
      } else {
        head.append(receipt, end) += '\n';
      }
      appendSend(out_, head, std::string_view(receipt, end - receipt), m.body);
    }
    idle = out_.empty();
    // Only a message that could go out now is worth a wake-up: not while the window is full.
    sleeping_ = idle && buffer_.inFlight() < options_.max_unconfirmed;
    waiting = buffer_.inFlight() > 0;
  }
  const Millis send_every = connection_->sendInterval();
  const Millis hear_every = connection_->receiveInterval();
  // Heart-beats go out at half the agreed interval, so that a slow round never misses one.
  if (send_every.count() > 0 && out_.empty() && now - last_write_ >= send_every / 2) out_ = "\n";
  // A broker that went silent misses its receipts too: when a stalled round finds both overdue,
  // the silence is the cause to name.
  if (hear_every.count() > 0 && now - last_read_ > hear_every * 2) {
    throw StompIoError("no heart-beat from the broker for " +
                       std::to_string(2 * hear_every.count()) + " ms");
  }
  if (waiting && now - last_progress_ > options_.receipt_timeout) {
    throw StompIoError("no receipt for " + std::to_string(options_.receipt_timeout.count()) +
                       " ms");
  }
  Millis wait(200);
  if (send_every.count() > 0) wait = std::min(wait, std::max(Millis(1), send_every / 2));
  pollfd fds[2] = {
      {connection_->fd(), static_cast<short>(POLLIN | (out_.empty() ? 0 : POLLOUT)), 0},
      {wake_fd_, POLLIN, 0}};
  const int n = ::poll(fds, 2, static_cast<int>(wait.count()));
  {
    std::lock_guard lock(mutex_);
    sleeping_ = false;
  }
  if (n < 0) {
    if (errno == EINTR) return;
    throw StompIoError(std::string("poll failed: ") + std::strerror(errno));
  }
  if (fds[1].revents & POLLIN) {
    std::uint64_t count;
    (void)!::read(wake_fd_, &count, sizeof count);
  }
  if (fds[0].revents & POLLOUT) {
    try {
      connection_->writeSome(out_);
    } catch (const StompIoError&) {
      // A broker that refused a SEND and closed resets the connection when later SENDs reach it:
      // its ERROR frame, already here, says why the session ended better than the reset does.
      readAndHandle();
      throw;
    }
    last_write_ = Clock::now();
  }
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) readAndHandle();
}

void StompSender::readAndHandle() {
  std::exception_ptr ended;
  try {
    connection_->readSome();
  } catch (const StompIoError&) {
    // The frames read before the end are answered first: a refusal is followed by the close.
    ended = std::current_exception();
  }
  last_read_ = Clock::now();
  bool any = false;
  try {
    while (auto frame = connection_->reader().next()) {
      handle(*frame);
      any = true;
    }
  } catch (const std::runtime_error&) {
    // A broken frame or an ERROR ends the session and says why better than the end of the stream
    // does; the receipts before it were taken, and are told and counted like any others.
    ended = std::current_exception();
  }
  if (any) {
    // Once per batch of receipts: waking a blocked sender per receipt costs more than it sends.
    changed_.notify_all();
    reportCounts();
  }
  if (ended) std::rethrow_exception(ended);
}

void StompSender::handle(const StompFrame& frame) {
  auto receiptOf = [&frame](const char* header) -> std::optional<std::uint64_t> {
    const auto text = frame.header(header);
    std::uint64_t id = 0;
    if (!text || std::from_chars(text->data(), text->data() + text->size(), id).ec != std::errc()) {
      return std::nullopt;
    }
    return id;
  };
  if (frame.command == "RECEIPT") {
    const auto id = receiptOf("receipt-id");
    std::string outage_over;
    {
      std::lock_guard lock(mutex_);
      if (!id) return;
      const std::size_t held = buffer_.size();
      if (!buffer_.confirm(*id)) return;
      ++counts_.sent;
      last_progress_ = Clock::now();
      rule_.confirmed(*id);
      buffer_.releaseAll();
      if (!reachable_) outage_over = outageEnded(held);
      counts_.buffered = buffer_.size();
    }
    if (!outage_over.empty()) report(false, outage_over);
    return;
  }
  if (frame.command == "ERROR") {
    std::string reason = frame.header("message").value_or("");
    if (!frame.body.empty() && frame.body != reason) {
      reason += (reason.empty() ? "" : ": ") + frame.body.substr(0, 400);
    }
    const auto id = receiptOf("receipt-id");
    std::string said;
    {
      std::lock_guard lock(mutex_);
      const std::string* body = id ? buffer_.find(*id) : nullptr;
      if (body != nullptr) {
        // The broker closes the connection after an ERROR frame; the next one sends the rest.
        const DeliveryRule::Refusal refusal = rule_.refused(*id);
        switch (refusal.verdict) {
          case DeliveryRule::Verdict::kSetAside:
            if (const auto line = refusal_notice_.add(Clock::now().time_since_epoch())) {
              const std::uint64_t unsaid = line->count - 1;  // before this one
              said = "message refused by the broker, held to be offered again (" + excerpt(*body) +
                     ")" +
                     (unsaid > 0 ? ", after " + std::to_string(unsaid) +
                                        " more refusals since the last line"
                                  : std::string()) +
                     ": " + reason;
            }
            buffer_.setAside(*id);
            break;
          case DeliveryRule::Verdict::kGivenUp:
            said = "message given up, refused " + std::to_string(refusal.times) +
                   " times by the broker (" + excerpt(*body) + "): " + reason;
            buffer_.confirm(*id);
            ++counts_.given_up;
            counts_.buffered = buffer_.size();
            break;
          case DeliveryRule::Verdict::kDestinationRefuses:
            buffer_.setAside(*id);
            destination_refused_ = true;
            throw StompIoError("the destination refuses messages: " + reason);
        }
      }
    }
    if (!said.empty()) {
      report(true, said);
      changed_.notify_all();
      reportCounts();
    }
    throw StompIoError("the broker sent ERROR: " + reason);
  }
  if (unexpected_frames_++ == 0) {
    report(true, "unexpected " + frame.command +
                     " frame from the broker ignored (more on this connection are counted)");
  }
}

}  // namespace lumo::messaging
