// siri-feed: plays SIRI VehicleMonitoring deliveries of a synthetic fleet to a TCP server, one
// delivery per connection, plain or gzip-compressed.
//
//   siri-feed [--host H] [--port P] [--vehicles N] [--lines N] [--interval S] [--count N]
//             [--gzip] [--stdout]
//
// --count 0 plays until interrupted; --stdout writes one delivery to standard output instead.
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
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

bool send(const Options& o, const std::string& bytes) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(o.host.c_str(), std::to_string(o.port).c_str(), &hints, &res) != 0) return false;
  int fd = socket(res->ai_family, res->ai_socktype, res->ai_protocol);
  bool ok = fd >= 0 && connect(fd, res->ai_addr, res->ai_addrlen) == 0;
  freeaddrinfo(res);
  for (std::size_t sent = 0; ok && sent < bytes.size();) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0)
      ok = false;
    else
      sent += static_cast<std::size_t>(n);
  }
  if (fd >= 0) close(fd);
  return ok;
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
  return o.fleet.vehicles > 0 && o.fleet.lines > 0 && o.port > 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: siri-feed [--host H] [--port P] [--vehicles N] [--lines N] "
                 "[--interval S] [--count N] [--gzip] [--stdout]\n");
    return 2;
  }
  lumo::tools::SyntheticFleet fleet(o.fleet);
  if (o.to_stdout) {
    std::string d = fleet.delivery(std::time(nullptr));
    if (o.gzip) d = FLQ::testing::gzipCompress(d);
    std::fwrite(d.data(), 1, d.size(), stdout);
    return 0;
  }
  long failures = 0;
  for (long n = 0; o.count == 0 || n < o.count; ++n) {
    std::string d = fleet.delivery(std::time(nullptr));
    if (!send(o, o.gzip ? FLQ::testing::gzipCompress(d) : d)) ++failures;
    fleet.advance(o.interval_s);
    std::this_thread::sleep_for(std::chrono::duration<double>(o.interval_s));
  }
  std::fprintf(stderr, "siri-feed: %ld deliveries, %ld failed\n", o.count, failures);
  return failures == 0 ? 0 : 1;
}
