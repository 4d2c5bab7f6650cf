// The sender over a backlog of stored messages, against a scripted peer on loopback that confirms
// every SEND: during an outage it holds a window of the backlog only, and reads the rest back in
// order of id once the peer listens; a sender started again begins after the recorded
// confirmation; a backlog that fails is logged once and read again.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/messaging/SenderBacklog.h"
#include "platform/messaging/StompSender.h"

namespace lumo::messaging {
namespace {

using Clock = std::chrono::steady_clock;

class Lines : public SenderListener {
 public:
  void log(bool, const std::string& text) override {
    std::lock_guard lock(mutex_);
    lines_.push_back(text);
  }
  int count(const std::string& fragment) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& l : lines_) n += l.find(fragment) != std::string::npos;
    return n;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Rows in memory, numbered from 1; the first `failures` reads throw.
class FakeBacklog : public SenderBacklog {
 public:
  explicit FakeBacklog(std::uint64_t confirmed = 0, int failures = 0)
      : confirmed_(confirmed), failures_(failures) {}
  // Stores one more message; returns its id.
  std::uint64_t store() {
    std::lock_guard lock(mutex_);
    rows_.push_back("<m" + std::to_string(rows_.size() + 1) + "/>");
    return rows_.size();
  }
  std::uint64_t confirmedThrough() override {
    std::lock_guard lock(mutex_);
    return confirmed_;
  }
  std::vector<StoredMessage> readAfter(std::uint64_t after, std::size_t limit) override {
    std::lock_guard lock(mutex_);
    if (failures_ > 0) {
      --failures_;
      throw std::runtime_error("database is locked");
    }
    std::vector<StoredMessage> out;
    for (std::uint64_t id = after + 1; id <= rows_.size() && out.size() < limit; ++id) {
      out.push_back({id, rows_[id - 1]});
    }
    return out;
  }
  void recordConfirmed(std::uint64_t id) override {
    std::lock_guard lock(mutex_);
    confirmed_ = id;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> rows_;
  std::uint64_t confirmed_;
  int failures_;
};

// A broker stand-in on a loopback port that refuses connections until open(), then answers the
// login and confirms each SEND, keeping its lumoMessageId.
class ReceiptingPeer {
 public:
  ReceiptingPeer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // Bound but not listening: a connect is refused, as by a broker that is down.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("no loopback port");
    }
    port_ = ntohs(addr.sin_port);
  }
  ~ReceiptingPeer() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  int port() const { return port_; }
  void open() {
    ::listen(listener_, 4);
    thread_ = std::thread([this] { serve(); });
  }
  std::vector<std::uint64_t> ids() const {
    std::lock_guard lock(mutex_);
    return ids_;
  }
  // Waits (at most 20 s) until `n` messages arrived.
  bool waitFor(std::size_t n) const {
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (ids().size() < n && Clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ids().size() >= n;
  }

 private:
  static std::string header(const std::string& frame, const std::string& name) {
    const auto at = frame.find("\n" + name + ":");
    if (at == std::string::npos) return "";
    const auto from = at + name.size() + 2;
    return frame.substr(from, frame.find('\n', from) - from);
  }
  void answer(int fd, const std::string& frame) {
    std::string reply;
    if (frame.starts_with("CONNECT")) {
      reply = "CONNECTED\nversion:1.2\nheart-beat:0,0\n\n";
    } else if (frame.starts_with("SEND")) {
      {
        std::lock_guard lock(mutex_);
        ids_.push_back(std::stoull(header(frame, kMessageIdProperty)));
      }
      reply = "RECEIPT\nreceipt-id:" + header(frame, "receipt") + "\n\n";
    } else {
      return;
    }
    reply += '\0';
    ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
  }
  void serve() {
    int fd = -1;
    std::string in;
    while (!done_) {
      pollfd p{fd < 0 ? listener_ : fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      if (fd < 0) {
        fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        continue;
      }
      char chunk[65536];
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) {
        ::close(fd);
        fd = -1;
        in.clear();
        continue;
      }
      in.append(chunk, n);
      for (auto end = in.find('\0'); end != std::string::npos; end = in.find('\0')) {
        std::string frame = in.substr(0, end);
        in.erase(0, end + 1);
        frame.erase(0, frame.find_first_not_of('\n'));  // heart-beats
        answer(fd, frame);
      }
    }
    if (fd >= 0) ::close(fd);
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> done_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::uint64_t> ids_;
};

StompOptions optionsFor(const ReceiptingPeer& peer, std::size_t window) {
  StompOptions options;
  options.port = peer.port();
  options.login = "lumo";
  options.passcode = "secret";
  options.destination = "/queue/q";
  options.heart_beat_send = options.heart_beat_receive = Millis(0);
  options.reconnect_min = Millis(10);
  options.reconnect_max = Millis(50);
  options.buffer_messages = window;
  return options;
}

std::vector<std::uint64_t> range(std::uint64_t from, std::uint64_t to) {
  std::vector<std::uint64_t> ids(to - from + 1);
  std::iota(ids.begin(), ids.end(), from);
  return ids;
}

// Waits (at most 10 s) until `done` holds.
bool eventually(const std::function<bool()>& done) {
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (!done() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return done();
}

TEST(StompSenderBacklog, AnOutageHoldsTheWindowOnlyAndTheRestIsReadBackInOrder) {
  constexpr std::size_t kWindow = 5;
  ReceiptingPeer peer;
  FakeBacklog backlog;
  for (int i = 0; i < 60; ++i) backlog.store();  // stored before the start
  Lines lines;
  StompSender sender(optionsFor(peer, kWindow), lines, &backlog);
  ASSERT_TRUE(eventually([&] { return sender.counts().buffered == kWindow; }));
  std::size_t most_held = 0;
  for (int i = 0; i < 40; ++i) {  // stored during the outage
    backlog.store();
    ASSERT_TRUE(sender.send("ignored: the backlog's row is sent"));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    most_held = std::max<std::size_t>(most_held, sender.counts().buffered);
  }
  EXPECT_EQ(most_held, kWindow);
  peer.open();
  ASSERT_TRUE(peer.waitFor(100));
  EXPECT_TRUE(sender.flush(Millis(5000)));
  sender.close(Millis(0));
  EXPECT_EQ(peer.ids(), range(1, 100));
  EXPECT_EQ(backlog.confirmedThrough(), 100u);
  EXPECT_EQ(sender.counts().sent, 100u);
  EXPECT_EQ(sender.counts().lost, 0u);
  EXPECT_EQ(lines.count("broker unavailable"), 1);
  EXPECT_EQ(lines.count("broker reachable again, sending the 5 messages held"), 1);
}

TEST(StompSenderBacklog, RowsStoredWhileSendingFollowInOrder) {
  ReceiptingPeer peer;
  peer.open();
  FakeBacklog backlog;
  Lines lines;
  StompSender sender(optionsFor(peer, 3), lines, &backlog);
  for (int burst = 0; burst < 20; ++burst) {
    for (int i = 0; i < 10; ++i) {
      backlog.store();
      sender.send("");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(peer.waitFor(200));
  EXPECT_TRUE(sender.flush(Millis(5000)));
  EXPECT_EQ(peer.ids(), range(1, 200));
}

TEST(StompSenderBacklog, AStopDuringAnOutageLosesNothingAndTheNextStartResumes) {
  ReceiptingPeer peer;
  FakeBacklog backlog(12);  // an earlier run confirmed 1..12
  for (int i = 0; i < 30; ++i) backlog.store();
  Lines lines;
  {
    StompSender stopped(optionsFor(peer, 4), lines, &backlog);
    ASSERT_TRUE(eventually([&] { return stopped.counts().buffered == 4; }));
    stopped.close(Millis(0));
    EXPECT_EQ(stopped.counts().lost, 0u);
    EXPECT_EQ(stopped.counts().buffered, 0u);
  }
  EXPECT_EQ(lines.count("the messages stored after id 12 are sent at the next start"), 1);
  EXPECT_EQ(backlog.confirmedThrough(), 12u);
  peer.open();
  StompSender started(optionsFor(peer, 4), lines, &backlog);
  ASSERT_TRUE(peer.waitFor(18));
  EXPECT_TRUE(started.flush(Millis(5000)));
  started.close(Millis(0));
  EXPECT_EQ(peer.ids(), range(13, 30));
  EXPECT_EQ(backlog.confirmedThrough(), 30u);
}

TEST(StompSenderBacklog, AFailingStoreIsLoggedOnceAndReadAgain) {
  ReceiptingPeer peer;
  peer.open();
  FakeBacklog backlog(0, 3);
  for (int i = 0; i < 10; ++i) backlog.store();
  Lines lines;
  StompSender sender(optionsFor(peer, 4), lines, &backlog);
  ASSERT_TRUE(peer.waitFor(10));
  EXPECT_TRUE(sender.flush(Millis(5000)));
  EXPECT_EQ(peer.ids(), range(1, 10));
  EXPECT_EQ(lines.count("reading the stored messages failed, retrying: database is locked"), 1);
  EXPECT_EQ(lines.count("stored messages can be read and recorded again"), 1);
}

}  // namespace
}  // namespace lumo::messaging
