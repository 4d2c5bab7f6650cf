// Routing messages per second to a throwaway ActiveMQ broker, in one run on one machine:
//  - sink: KyvXMLJMSSink as the main job runs it (records handed over serialised, the hosted JMS
//    class, the STOMP sender with its buffer, receipts and I/O thread), from the first record
//    handed over to the last receipt;
//  - raw: a plain loop on one socket writing the same SEND frames (same headers, same 1 KB bodies,
//    a receipt on each, at most as many unconfirmed as the sink allows) and reading the receipts.
// Both send to a topic without subscribers, so the broker's work per message is the same and
// nothing piles up in its memory across repetitions. Connecting lies outside the timing. Sink and
// raw alternate, each first in every other repetition. Prints the median messages/s of each, the
// spread (min-max) and the ratio of the medians.
//
// Usage: bench-messaging [messages per repetition (default 20000)] [repetitions (default 5)]
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchArguments.h"
#include "operators/eta/kyv-jms-sink/KyvXMLJMSSink.h"
#include "operators/eta/records/RoutingMessage.h"
#include "platform/messaging/StompConnection.h"
#include "platform/messaging/StompFrame.h"
#include "platform/messaging/testing/ActiveMqBroker.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace {

using com::orvik::qrl::pendar::lumo::main::RoutingMessage;
using lumo::messaging::Millis;
using lumo::messaging::StompOptions;
using lumo::messaging::testing::ActiveMqBroker;
using Clock = std::chrono::steady_clock;

constexpr const char* kTopic = "lumo.bench.routing";
constexpr std::size_t kWindow = StompOptions{}.max_unconfirmed;

std::string body(std::size_t i) {
  std::string b = "<routing n=\"" + std::to_string(i) + "\">";
  b.resize(1024 - 10, 'x');
  return b + "</routing>";
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The raw loop: messages/s.
double runRaw(const ActiveMqBroker& broker, const std::vector<std::string>& bodies) {
  StompOptions o;
  o.port = broker.stompPort();
  o.login = ActiveMqBroker::kUser;
  o.passcode = ActiveMqBroker::kPassword;
  // The sink's default heart-beats: the broker watches both connections alike. A busy connection
  // never needs to send one.
  auto c = lumo::messaging::StompConnection::open(o);
  const std::string head =
      std::string("destination:/topic/") + kTopic + "\npersistent:true\namq-msg-type:text\n";
  const auto start = Clock::now();
  std::size_t sent = 0, confirmed = 0;
  std::string out;
  while (confirmed < bodies.size()) {
    while (sent < bodies.size() && sent - confirmed < kWindow) {
      lumo::messaging::appendSend(out, head, std::to_string(sent + 1), bodies[sent]);
      ++sent;
    }
    pollfd p{c->fd(), static_cast<short>(POLLIN | (out.empty() ? 0 : POLLOUT)), 0};
    ::poll(&p, 1, 1000);
    if (p.revents & POLLOUT) c->writeSome(out);
    if (p.revents & POLLIN) {
      c->readSome();
      while (auto f = c->reader().next()) {
        if (f->command != "RECEIPT") throw std::runtime_error("broker answered " + f->command);
        ++confirmed;
      }
    }
  }
  return static_cast<double>(bodies.size()) / secondsSince(start);
}

// The sink: messages/s.
double runSink(const ActiveMqBroker& broker, const std::vector<std::string>& bodies,
               const std::string& dir) {
  std::ofstream(dir + "/jms.yaml")
      << "connections:\n  bench: {host: 127.0.0.1, port: " << broker.stompPort()
      << ", login: " << ActiveMqBroker::kUser << ", passwordEnv: LUMO_BENCH_BROKER_PASSWORD}\n"
      << "accesses:\n  routing: {destination: topic, name: " << kTopic << "}\n";
  auto h = FLQ::testing::OperatorHarness::of<KyvXMLJMSSink>(
      {.name = "KyvXMLJMSSink",
       .constants = {{"jmsConnectionDocument", "jms.yaml"},
                     {"jmsConnection", "bench"},
                     {"jmsAccess", "routing"}},
       .inputs = 1,
       .outputs = 0,
       .dataDirectory = dir});
  h->startThreads();
  std::vector<RoutingMessage> records(bodies.size());
  for (std::size_t i = 0; i < bodies.size(); ++i) records[i].routingMessage = bodies[i];
  const auto start = Clock::now();
  for (const auto& r : records) h->push(r);
  while (h->metric("nMessagesSent") < static_cast<FLQ::int64>(bodies.size())) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const double rate = static_cast<double>(bodies.size()) / secondsSince(start);
  h->push(FLQ::Punctuation::FinalMarker);
  h->stopThreads();
  return rate;
}

struct Figures {
  double median, min, max;
};

Figures summarise(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

}  // namespace

int main(int argc, char** argv) {
  const lumobench::BenchArguments args(
      argc, argv, "usage: bench-messaging [MESSAGES (default 20000)] [REPETITIONS (default 5)]", 2);
  const auto messages = static_cast<std::size_t>(args.count(1, 20000));
  const int repetitions = static_cast<int>(args.count(2, 5));
  ::setenv("LUMO_BENCH_BROKER_PASSWORD", ActiveMqBroker::kPassword, 1);
  FLQ::setLogHandler([](const FLQ::LogRecord&) {});
  std::string why;
  auto broker = ActiveMqBroker::start(&why);
  if (!broker) {
    std::fprintf(stderr, "bench-messaging: %s\n", why.c_str());
    return 1;
  }
  const std::string dir = broker->directory();
  std::vector<std::string> bodies;
  for (std::size_t i = 0; i < messages; ++i) bodies.push_back(body(i));
  // One unmeasured round of each, so that the broker's JIT has compiled its STOMP path.
  runRaw(*broker, bodies);
  runSink(*broker, bodies, dir);
  std::vector<double> raw, sink;
  for (int r = 0; r < repetitions; ++r) {
    // Which goes first alternates, so that neither always follows the other's load on the broker.
    if (r % 2 == 0) {
      sink.push_back(runSink(*broker, bodies, dir));
      raw.push_back(runRaw(*broker, bodies));
    } else {
      raw.push_back(runRaw(*broker, bodies));
      sink.push_back(runSink(*broker, bodies, dir));
    }
    std::printf("repetition %d: sink %.0f msg/s, raw %.0f msg/s\n", r + 1, sink.back(), raw.back());
  }
  const Figures s = summarise(sink), w = summarise(raw);
  std::printf("JMS sink, 1 KB routing messages: %.0f msg/s (%.0f-%.0f)\n", s.median, s.min, s.max);
  std::printf("raw STOMP SEND loop, same bodies and receipts: %.0f msg/s (%.0f-%.0f)\n", w.median,
              w.min, w.max);
  std::printf("sink / raw: %.2f (target at least 0.80)\n", s.median / w.median);
  return 0;
}
