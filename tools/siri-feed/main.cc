// siri-feed: plays SIRI VehicleMonitoring deliveries of a synthetic fleet to a TCP server, one
// delivery per connection, plain or gzip-compressed.
//
//   siri-feed [--host H] [--port P] [--vehicles N] [--first-vehicle N] [--lines N]
//             [--interval S] [--count N] [--gzip] [--stdout]
//
// --count 0 plays until interrupted; --stdout writes one delivery to standard output instead.
// --first-vehicle N numbers the fleet's vehicles from BUS<N> on, so that two feeds into one
// application can carry two fleets of distinct vehicles. A delivery that cannot be sent is reported
// on standard error; the exit status is 1 when any failed.
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/runtime/testing/Gzip.h"
#include "tools/siri-feed/SyntheticFleet.h"

namespace {

struct Options {
  std::string host = "127.0.0.1";
  int port = 7001;
  double interval_s = 1;
  long count = 10;
  bool gzip = false;
  bool to_stdout = false;
  lumo::tools::FleetOptions fleet;
};

// Sends `bytes` over one connection; returns an empty text on success, else the reason.
std::string send(const Options& o, const std::string& bytes) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (int rc = getaddrinfo(o.host.c_str(), std::to_string(o.port).c_str(), &hints, &res); rc != 0) {
    return std::string("cannot resolve ") + o.host + ": " + gai_strerror(rc);
  }
  std::string why;
  int fd = socket(res->ai_family, res->ai_socktype, res->ai_protocol);
  if (fd < 0 || connect(fd, res->ai_addr, res->ai_addrlen) != 0) {
    why = std::string("cannot connect: ") + std::strerror(errno);
  }
  freeaddrinfo(res);
  for (std::size_t sent = 0; why.empty() && sent < bytes.size();) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0)
      why = std::string("connection cut after ") + std::to_string(sent) +
            " bytes: " + (n < 0 ? std::strerror(errno) : "closed");
    else
      sent += static_cast<std::size_t>(n);
  }
  if (fd >= 0) close(fd);
  return why;
}

std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--host")
      o.host = value();
    else if (a == "--port")
      o.port = std::atoi(value());
    else if (a == "--vehicles")
      o.fleet.vehicles = std::atoi(value());
    else if (a == "--first-vehicle")
      o.fleet.first_vehicle = std::atoi(value());
    else if (a == "--lines")
      o.fleet.lines = std::atoi(value());
    else if (a == "--interval")
      o.interval_s = std::atof(value());
    else if (a == "--count")
      o.count = std::atol(value());
    else if (a == "--gzip")
      o.gzip = true;
    else if (a == "--stdout")
      o.to_stdout = true;
    else
      return false;
  }
  return o.fleet.vehicles > 0 && o.fleet.first_vehicle >= 0 && o.fleet.lines > 0 && o.port > 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: siri-feed [--host H] [--port P] [--vehicles N] [--first-vehicle N] "
                 "[--lines N] [--interval S] [--count N] [--gzip] [--stdout]\n");
    return 2;
  }
  lumo::tools::SyntheticFleet fleet(o.fleet);
  if (o.to_stdout) {
    std::string d = fleet.delivery(nowMs());
    if (o.gzip) d = FLQ::testing::gzipCompress(d);
    std::fwrite(d.data(), 1, d.size(), stdout);
    return 0;
  }
  long failures = 0;
  for (long n = 0; o.count == 0 || n < o.count; ++n) {
    if (n > 0) {
      fleet.advance(o.interval_s);
      std::this_thread::sleep_for(std::chrono::duration<double>(o.interval_s));
    }
    std::string d = fleet.delivery(nowMs());
    std::string why = send(o, o.gzip ? FLQ::testing::gzipCompress(d) : d);
    if (!why.empty()) {
      ++failures;
      std::fprintf(stderr, "siri-feed: delivery %ld to %s port %d failed: %s\n", n + 1,
                   o.host.c_str(), o.port, why.c_str());
    }
  }
  std::fprintf(stderr, "siri-feed: %ld deliveries, %ld failed\n", o.count, failures);
  return failures == 0 ? 0 : 1;
}
