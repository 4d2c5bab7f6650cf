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

#include <charconv>
#include <chrono>
#include <ctime>
#include <stdexcept>

#include "platform/messaging/StompConnection.h"

namespace lumobench {
namespace {

using lumo::messaging::StompConnection;
using lumo::messaging::StompFrame;
using Clock = std::chrono::steady_clock;

constexpr int kPollMs = 100;

// `n` digits of `text` at `at` as a number; -1 when they are not all digits.
int digits(std::string_view text, std::size_t at, std::size_t n) {
  int v = -1;
  if (at + n > text.size()) return -1;
  const auto [end, ec] = std::from_chars(text.data() + at, text.data() + at + n, v);
  return ec == std::errc() && end == text.data() + at + n ? v : -1;
}

}  // namespace

std::int64_t routingForecastNs(std::string_view text) {
  static constexpr std::string_view kAttribute = "<forecast time=\"";
  const std::size_t at = text.find(kAttribute);
  if (at == std::string_view::npos) return 0;
  const std::string_view t = text.substr(at + kAttribute.size());
  // YYYY-MM-DDTHH:MM:SS.mmmZ
  if (t.size() < 24 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' ||
      t[19] != '.' || t[23] != 'Z') {
    return 0;
  }
  std::tm tm{};
  tm.tm_year = digits(t, 0, 4) - 1900;
  tm.tm_mon = digits(t, 5, 2) - 1;
  tm.tm_mday = digits(t, 8, 2);
  tm.tm_hour = digits(t, 11, 2);
  tm.tm_min = digits(t, 14, 2);
  tm.tm_sec = digits(t, 17, 2);
  const int ms = digits(t, 20, 3);
  if (tm.tm_year < 0 || tm.tm_mon < 0 || tm.tm_mday < 0 || tm.tm_hour < 0 || tm.tm_min < 0 ||
      tm.tm_sec < 0 || ms < 0) {
    return 0;
  }
  return static_cast<std::int64_t>(timegm(&tm)) * 1000000000 + std::int64_t{ms} * 1000000;
}

RoutingFeedMeter::RoutingFeedMeter(const lumo::messaging::StompOptions& broker) {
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
    const Clock::time_point deadline = Clock::now() + o.connect_timeout;
    for (bool subscribed = false; !subscribed;) {
      if (Clock::now() > deadline) throw std::runtime_error("no receipt for SUBSCRIBE");
      pollfd p{connection_->fd(), static_cast<short>(out.empty() ? POLLIN : POLLIN | POLLOUT), 0};
      ::poll(&p, 1, kPollMs);
      if (!out.empty()) connection_->writeSome(out);
      if (p.revents & (POLLIN | POLLHUP | POLLERR)) connection_->readSome();
      while (auto frame = connection_->reader().next()) {
        if (frame->command == "ERROR") {
          throw std::runtime_error("ERROR frame: " + frame->header("message").value_or(""));
        }
        if (frame->command == "RECEIPT") subscribed = true;
      }
    }
  } catch (const std::exception& e) {
    throw std::runtime_error("the routing feed meter did not subscribe to " + o.destination + ": " +
                             e.what());
  }
  thread_ = std::thread([this] { consume(); });
}

RoutingFeedMeter::~RoutingFeedMeter() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

std::string RoutingFeedMeter::failure() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

void RoutingFeedMeter::consume() {
  try {
    while (!stop_) {
      pollfd p{connection_->fd(), POLLIN, 0};
      if (::poll(&p, 1, kPollMs) <= 0) continue;
      connection_->readSome();
      while (auto frame = connection_->reader().next()) {
        if (frame->command == "ERROR") {
          throw std::runtime_error("ERROR frame: " + frame->header("message").value_or(""));
        }
        if (frame->command != "MESSAGE") continue;
        const std::int64_t t = routingForecastNs(frame->body);
        if (t > newest_ns_.load()) newest_ns_ = t;
        ++received_;
      }
    }
  } catch (const std::exception& e) {
    std::lock_guard<std::mutex> lock(mutex_);
    failure_ = e.what();
  }
}

}  // namespace lumobench
