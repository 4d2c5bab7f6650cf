// Test helpers for the STOMP sender against a broker stand-in on loopback: a listener that keeps
// the sender's log lines, a backlog of stored messages in memory, and the stand-in itself.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/messaging/RoutingSender.h"
#include "platform/messaging/SenderBacklog.h"
#include "platform/messaging/StompOptions.h"

namespace lumo::messaging::testing {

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
  std::vector<std::string> all() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Rows "<m1/>", "<m2/>", ... in memory, numbered from 1; the first `failures` reads throw.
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

// A broker stand-in on a loopback port (`port`, or one the system picks for 0) that refuses
// connections until open(), then serves one connection at a time: it answers the login, confirms
// each SEND (keeping its body and lumoMessageId) unless its script refuses it, and confirms a
// DISCONNECT. A refusal is an ERROR frame, after which the peer closes the connection, as a STOMP
// broker must. A message's number is the one in its body ("<m7/>": 7).
class ScriptedPeer {
 public:
  static constexpr const char* kRefusal = "User lumo is not authorized to write to: queue://q";
  static constexpr const char* kLoginRefusal = "User name [lumo] or password is invalid.";

  struct Script {
    bool refuse_all = false;   // every SEND: a destination the login may not write to
    int refuse_first = 0;      // or the first so many SENDs the peer is given
    std::set<std::string> refuse_bodies;  // or only the SENDs with one of these bodies
    bool name_receipt = true;  // the ERROR frame names the refused SEND's receipt
    bool refuse_even_once = false;  // or each even-numbered message the first time it comes
    bool reset_after_refusal = false;  // close with a reset (unread SENDs lost), not an orderly end
    bool one_per_connection = false;   // confirm the first SEND of a connection, close at the next
    bool flood = false;  // send MESSAGE frames without pause (1,000 every 10 ms) once logged in
    bool false_receipts = false;  // confirm each SEND twice, and a receipt never sent besides
    bool down_after_refusal = false;  // answer nothing more after a refusal, as a broker gone down
    // Answer each login after the first refusal this late, as a broker that is restarting.
    std::chrono::milliseconds late_login{0};
    std::string heart_beat = "0,0";  // the CONNECTED frame's: the peer sends none all the same
    std::size_t hang_after = 0;      // confirm so many SENDs, then answer none (0: no limit)
    bool refuse_every_other_login = false;  // refuse the 2nd, 4th, ... login with an ERROR
    bool close_at_send = false;  // close the connection at a SEND without answering it
  };

  explicit ScriptedPeer(int port = 0) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);  // a broker's, just freed
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // Bound but not listening: a connect is refused, as by a broker that is down.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("no loopback port");
    }
    port_ = ntohs(addr.sin_port);
  }
  ~ScriptedPeer() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  int port() const { return port_; }
  void open() {
    ::listen(listener_, 4);
    thread_ = std::thread([this] { serve(); });
  }
  void setScript(Script script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
  }
  // The lumoMessageIds of the SENDs confirmed, in the order they came (as numbers: a backlog's).
  std::vector<std::uint64_t> ids() const {
    std::lock_guard lock(mutex_);
    return ids_;
  }
  // The bodies of the SENDs confirmed, in the order they came.
  std::vector<std::string> bodies() const {
    std::lock_guard lock(mutex_);
    return bodies_;
  }
  // The logins asked for (a late one counts from its CONNECT on).
  int logins() const { return logins_; }
  int refusals() const { return refusals_; }
  int disconnects() const { return disconnects_; }
  // Waits (at most 20 s) until `n` messages were confirmed.
  bool waitFor(std::size_t n) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ids().size() < n && std::chrono::steady_clock::now() < until) {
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
  static std::string body(const std::string& frame) {
    const auto at = frame.find("\n\n");
    return at == std::string::npos ? "" : frame.substr(at + 2);
  }
  static int number(const std::string& text) {
    const auto at = text.find_first_of("0123456789");
    return at == std::string::npos ? 0 : std::stoi(text.substr(at));
  }
  // Answers one frame; false when the connection is to be closed.
  bool answer(int fd, const std::string& frame) {
    std::string reply;
    bool keep = true;
    if (frame.starts_with("CONNECT")) {
      const int login = ++logins_;
      waitOut(lateLogin());
      sends_ = 0;
      std::lock_guard lock(mutex_);
      if (script_.refuse_every_other_login && login % 2 == 0) {
        reply = std::string("ERROR\nmessage:") + kLoginRefusal + "\n\n";
        keep = false;
      } else {
        reply = "CONNECTED\nversion:1.2\nheart-beat:" + script_.heart_beat + "\n\n";
      }
    } else if (frame.starts_with("SEND")) {
      std::lock_guard lock(mutex_);
      const std::string text = body(frame);
      if (script_.close_at_send) return false;
      if (script_.one_per_connection && ++sends_ > 1) return false;
      if (script_.hang_after > 0 && ids_.size() >= script_.hang_after) return true;
      const bool refuse_once = script_.refuse_even_once && number(text) % 2 == 0 &&
                               refused_once_.insert(text).second;
      const bool refuse = script_.refuse_all || script_.refuse_first > 0 || refuse_once ||
                          script_.refuse_bodies.contains(text);
      if (script_.refuse_first > 0) --script_.refuse_first;
      if (refuse) {
        reply = std::string("ERROR\nmessage:") + kRefusal + "\n";
        if (script_.name_receipt) reply += "receipt-id:" + header(frame, "receipt") + "\n";
        reply += "\n";
        keep = false;
        ++refusals_;
        if (script_.reset_after_refusal) {
          const linger reset{1, 0};
          ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
      } else {
        ids_.push_back(std::stoull(header(frame, kMessageIdProperty)));
        bodies_.push_back(text);
        reply = "RECEIPT\nreceipt-id:" + header(frame, "receipt") + "\n\n";
        if (script_.false_receipts) {
          const std::string again = reply;
          reply += '\0' + again + '\0' + "RECEIPT\nreceipt-id:" +
                   std::to_string(std::stoull(header(frame, "receipt")) + 7) + "\n\n";
        }
      }
    } else if (frame.starts_with("DISCONNECT")) {
      ++disconnects_;
      reply = "RECEIPT\nreceipt-id:" + header(frame, "receipt") + "\n\n";
    } else {
      return true;
    }
    reply += '\0';
    ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    return keep;
  }
  // Sleeps `pause`, or less when the peer is being destroyed: a test that ends during a late login
  // does not wait for it.
  void waitOut(std::chrono::milliseconds pause) const {
    const auto until = std::chrono::steady_clock::now() + pause;
    while (!done_ && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  bool down() const {
    std::lock_guard lock(mutex_);
    return script_.down_after_refusal && refusals_ > 0;
  }
  std::chrono::milliseconds lateLogin() const {
    std::lock_guard lock(mutex_);
    return refusals_ > 0 ? script_.late_login : std::chrono::milliseconds(0);
  }
  bool flooding() const {
    std::lock_guard lock(mutex_);
    return script_.flood;
  }
  // 1,000 MESSAGE frames, as a broker delivering to a subscription the sender never made.
  static void flood(int fd) {
    static const std::string frames = [] {
      std::string one("MESSAGE\ndestination:/queue/q\nmessage-id:1\nsubscription:0\n\nhi");
      one += '\0';
      std::string all;
      for (int i = 0; i < 1000; ++i) all += one;
      return all;
    }();
    ::send(fd, frames.data(), frames.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  void serve() {
    int fd = -1;
    std::string in;
    bool logged_in = false;
    while (!done_) {
      if (down()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      if (fd >= 0 && logged_in && flooding()) flood(fd);
      pollfd p{fd < 0 ? listener_ : fd, POLLIN, 0};
      if (::poll(&p, 1, fd >= 0 && logged_in && flooding() ? 10 : 20) <= 0) continue;
      if (fd < 0) {
        fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        logged_in = false;
        continue;
      }
      char chunk[65536];
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      bool keep = n > 0;
      if (keep) in.append(chunk, n);
      for (auto end = in.find('\0'); keep && end != std::string::npos; end = in.find('\0')) {
        std::string frame = in.substr(0, end);
        in.erase(0, end + 1);
        frame.erase(0, frame.find_first_not_of('\n'));  // heart-beats
        keep = answer(fd, frame);
        logged_in = true;
      }
      if (!keep) {
        ::close(fd);
        fd = -1;
        in.clear();
      }
    }
    if (fd >= 0) ::close(fd);
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> done_{false};
  std::atomic<int> logins_{0};
  std::atomic<int> disconnects_{0};
  std::atomic<int> refusals_{0};
  int sends_ = 0;  // on the current connection
  std::thread thread_;
  mutable std::mutex mutex_;  // guards script_, ids_, bodies_ and refused_once_
  Script script_;
  std::set<std::string> refused_once_;
  std::vector<std::uint64_t> ids_;
  std::vector<std::string> bodies_;
};

// A sender's options for `peer`: its port, a login, a queue, no heart-beats and quick reconnects
// (`first` doubling up to `longest`).
inline StompOptions optionsFor(const ScriptedPeer& peer, Millis first, Millis longest) {
  StompOptions options;
  options.port = peer.port();
  options.login = "lumo";
  options.passcode = "secret";
  options.destination = "/queue/q";
  options.heart_beat_send = options.heart_beat_receive = Millis(0);
  options.reconnect_min = first;
  options.reconnect_max = longest;
  return options;
}

// The most sessions a sender can begin within `elapsed` when each one after the first waits a
// pause doubling from `first` up to `longest`.
inline int mostSessions(Millis elapsed, Millis first, Millis longest) {
  int sessions = 1;
  Millis spent(0);
  for (Millis pause = first; spent + pause <= elapsed; pause = std::min(pause * 2, longest)) {
    spent += pause;
    ++sessions;
  }
  return sessions;
}

}  // namespace lumo::messaging::testing
