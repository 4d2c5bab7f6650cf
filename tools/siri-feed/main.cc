// siri-feed: plays SIRI VehicleMonitoring deliveries to a TCP server, one delivery per
// connection, plain or gzip-compressed: a simulated city's service days (play mode,
// ServicePlayer.h), recorded delivery files (replay mode, RecordedReplay.h) or a synthetic fleet
// driving round its lines.
//
//   siri-feed play [options]   (see playUsage in ServicePlayer.cc; exit 0 when every day is
//                               played, 1 with the reason when a delivery or file failed, 2 for
//                               a wrong usage)
//   siri-feed replay [options] FILE|DIRECTORY...   (see replayUsage in RecordedReplay.cc; exit
//                               codes as play's)
//   siri-feed [--host H] [--port P] [--vehicles N] [--first-vehicle N] [--lines N]
//             [--interval S] [--count N] [--gzip] [--stdout]
//
// --count 0 plays until interrupted; --stdout writes one delivery to standard output instead.
// --first-vehicle N numbers the fleet's vehicles from BUS<N> on, so that two feeds into one
// application can carry two fleets of distinct vehicles. A delivery that cannot be sent is reported
// on standard error; the exit status is 1 when any failed.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/testing/Gzip.h"
#include "tools/siri-feed/RecordedReplay.h"
#include "tools/siri-feed/ServicePlayer.h"
#include "tools/siri-feed/SyntheticFleet.h"
#include "tools/siri-feed/TcpDelivery.h"

namespace {

constexpr char kUsage[] =
    "usage: siri-feed play [options]\n"
    "           plays a simulated city's service days (synthetic-city's timetables) on a clock\n"
    "           file, with the true passing times (siri-feed play --help)\n"
    "       siri-feed replay [options] FILE|DIRECTORY...\n"
    "           replays recorded SIRI deliveries (.xml) (siri-feed replay --help)\n"
    "       siri-feed [--host H] [--port P] [--vehicles N] [--first-vehicle N] [--lines N]\n"
    "                 [--interval S] [--count N] [--gzip] [--stdout]\n"
    "           drives a synthetic fleet round its lines: N vehicles from BUS<first-vehicle>,\n"
    "           a delivery every S seconds (1) to H:P (127.0.0.1:7001), --count of them (10;\n"
    "           0: until interrupted), or one to standard output\n"
    "       siri-feed --help\n"
    "\n"
    "Each delivery goes on its own TCP connection, plain or gzip-compressed. Exit status: 0, 1\n"
    "when a delivery or a file failed (said on standard error), 2 for a wrong usage.\n";

struct Options {
  std::string host = "127.0.0.1";
  int port = 7001;
  double interval_s = 1;
  long count = 10;
  bool gzip = false;
  bool to_stdout = false;
  lumo::tools::FleetOptions fleet;
};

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

int play(int argc, char** argv) {
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (args.size() == 1 && args[0] == "--help") {
    std::printf("%s%s", lumo::tools::playUsage(), lumo::serviceday::serviceDayUsage());
    return 0;
  }
  lumo::tools::PlayOptions options;
  std::string error;
  if (!lumo::tools::parsePlayOptions(args, options, error)) {
    std::fprintf(stderr, "siri-feed play: %s\n%s%s", error.c_str(), lumo::tools::playUsage(),
                 lumo::serviceday::serviceDayUsage());
    return 2;
  }
  lumo::tools::ServicePlayer player(options, stderr);
  const std::string why = player.play();
  if (!why.empty()) {
    std::fprintf(stderr, "\nsiri-feed play: stopped: %s\n", why.c_str());
    return 1;
  }
  std::fprintf(stderr, "siri-feed play: done, %zu positions in %zu deliveries\n",
               player.positionsSent(), player.deliveriesSent());
  return 0;
}

int replay(int argc, char** argv) {
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (args.size() == 1 && args[0] == "--help") {
    std::printf("%s", lumo::tools::replayUsage());
    return 0;
  }
  lumo::tools::ReplayOptions options;
  std::string error;
  if (!lumo::tools::parseReplayOptions(args, options, error)) {
    std::fprintf(stderr, "siri-feed replay: %s\n%s", error.c_str(), lumo::tools::replayUsage());
    return 2;
  }
  lumo::tools::RecordedReplay replay(options);
  std::string why = replay.load();
  for (const std::string& path : replay.skipped()) {
    std::fprintf(stderr, "siri-feed replay: skipping %s: not a delivery (.xml)\n", path.c_str());
  }
  if (why.empty()) why = replay.play();
  if (!why.empty()) {
    std::fprintf(stderr, "siri-feed replay: stopped after %zu deliveries: %s\n",
                 replay.deliveriesSent(), why.c_str());
    return 1;
  }
  std::fprintf(stderr, "siri-feed replay: done, %zu deliveries\n", replay.deliveriesSent());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "play") return play(argc, argv);
  if (argc > 1 && std::string(argv[1]) == "replay") return replay(argc, argv);
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  Options o;
  if (!parse(argc, argv, o)) {
    std::fputs(kUsage, stderr);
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
    std::string why =
        lumo::tools::sendDelivery(o.host, o.port, o.gzip ? FLQ::testing::gzipCompress(d) : d).why;
    if (!why.empty()) {
      ++failures;
      std::fprintf(stderr, "siri-feed: delivery %ld to %s port %d failed: %s\n", n + 1,
                   o.host.c_str(), o.port, why.c_str());
    }
  }
  std::fprintf(stderr, "siri-feed: %ld deliveries, %ld failed\n", o.count, failures);
  return failures == 0 ? 0 : 1;
}
