// Reads, of each routing message's text (operators/eta/kyv-db-sink/RoutingMessageXml.h), only the
// forecast element's time attribute:
//   ...<forecast time="2026-12-14T09:30:05.250Z" offset=...
// The subscription (STOMP 1.2), confirmed by a RECEIPT before the meter starts consuming:
//   SUBSCRIBE                 then MESSAGE frames (destination, message-id, subscription, ...
//   id:0                      headers; the text as body), each acknowledged by its delivery
//   destination:/queue/<name>
//   ack:auto
//   receipt:subscribed
#include "bench/system/RoutingFeedMeter.h"

#include <poll.h>

#include <chrono>
#include <stdexcept>

#include "platform/messaging/StompConnection.h"
#include "platform/runtime/toolkit/TimeFunctions.h"

namespace lumobench {
namespace {

using lumo::messaging::StompConnection;
using lumo::messaging::StompFrame;
using Clock = std::chrono::steady_clock;

// Bounds each poll, so the subscribe deadline and stop_ are both checked at least every 100 ms.
constexpr int kPollMs = 100;

}  // namespace

std::int64_t routingForecastNs(std::string_view text) {
  static constexpr std::string_view kAttribute = "<forecast time=\"";
  // YYYY-MM-DDTHH:MM:SS.mmm, then Z
  static constexpr std::size_t kLength = 23;
  // Only the first forecast element in the text is read.
  const std::size_t at = text.find(kAttribute);
  if (at == std::string_view::npos) return 0;
  const std::string_view t = text.substr(at + kAttribute.size());
  // Needs 'Z' right after the 23-character time; shorter text or any other zone yields 0.
  if (t.size() <= kLength || t[kLength] != 'Z') return 0;
  try {
    const FLQ::timestamp time = FLQ::Functions::Time::toTimestamp(
        FLQ::Functions::Time::YYYY_MM_DD_hh_mm_ss_mmm, std::string(t.substr(0, kLength)), "UTC");
    // Seconds and nanoseconds combined into one count of ns since the epoch.
    return time.getSeconds() * 1000000000 + time.getNanoseconds();
  } catch (const std::exception&) {
    // An unparseable time counts as none, and 0 never raises newest_ns_.
    return 0;
  }
}

RoutingFeedMeter::RoutingFeedMeter(const lumo::messaging::StompOptions& broker) {
  // Works on a copy, so the caller's options keep their heart-beat settings.
  lumo::messaging::StompOptions o = broker;
  // The meter only reads: no heart-beats either way, so a busy moment never looks like a
  // silent peer.
  o.heart_beat_send = o.heart_beat_receive = lumo::messaging::Millis(0);
  try {
    connection_ = StompConnection::open(o);
    std::string out;
    lumo::messaging::appendFrame(out, StompFrame{"SUBSCRIBE",
                                                 {{"id", "0"},
                                                  {"destination", o.destination},
                                                  {"ack", "auto"},
                                                  {"receipt", "subscribed"}},
                                                 ""});
    // One deadline covers the whole wait for the RECEIPT.
    const Clock::time_point deadline = Clock::now() + o.connect_timeout;
    for (bool subscribed = false; !subscribed;) {
      if (Clock::now() > deadline) throw std::runtime_error("no receipt for SUBSCRIBE");
      // POLLOUT is asked for only while the SUBSCRIBE is still queued, so poll does not wake at
      // once on a writable socket.
      pollfd p{connection_->fd(), static_cast<short>(out.empty() ? POLLIN : POLLIN | POLLOUT), 0};
      ::poll(&p, 1, kPollMs);
      if (!out.empty()) connection_->writeSome(out);
      if (p.revents & (POLLIN | POLLHUP | POLLERR)) connection_->readSome();
      // Drains every complete frame. Frames other than ERROR and RECEIPT are passed over here.
      while (auto frame = connection_->reader().next()) {
        if (frame->command == "ERROR") {
          throw std::runtime_error("ERROR frame: " + frame->header("message").value_or(""));
        }
        if (frame->command == "RECEIPT") subscribed = true;
      }
    }
  } catch (const std::exception& e) {
    // The constructor throws before thread_ exists, so no consumer runs; the message names the
    // destination.
    throw std::runtime_error("the routing feed meter did not subscribe to " + o.destination + ": " +
                             e.what());
  }
  // The consumer starts only after the RECEIPT, so it reads from a subscribed connection.
  thread_ = std::thread([this] { consume(); });
}

RoutingFeedMeter::~RoutingFeedMeter() {
  // The consumer sees stop_ within one poll period plus the frames it is draining.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

std::string RoutingFeedMeter::failure() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy under the lock, because consume may be writing failure_.
  return failure_;
}

void RoutingFeedMeter::consume() {
  try {
    while (!stop_) {
      pollfd p{connection_->fd(), POLLIN, 0};
      // Timeouts and poll errors both loop back to check stop_.
      if (::poll(&p, 1, kPollMs) <= 0) continue;
      connection_->readSome();
      while (auto frame = connection_->reader().next()) {
        if (frame->command == "ERROR") {
          throw std::runtime_error("ERROR frame: " + frame->header("message").value_or(""));
        }
        if (frame->command != "MESSAGE") continue;
        const std::int64_t t = routingForecastNs(frame->body);
        // Only this thread writes newest_ns_, so a plain load and store keep the maximum.
        if (t > newest_ns_.load()) newest_ns_ = t;
        // Every MESSAGE counts, including those without a forecast time.
        ++received_;
      }
    }
  } catch (const std::exception& e) {
    std::lock_guard<std::mutex> lock(mutex_);
    // After a failure the thread ends, and received and newest forecast keep their last values.
    failure_ = e.what();
  }
}

}  // namespace lumobench
