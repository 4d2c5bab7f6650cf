// Out-and-back lines through the whole system on a simulated clock: every bus drives out to the
// centre and back over the same points, some of them first seen on their way back. Every position
// after a journey's first is placed on the pass the bus is on, no position goes backward, and no
// forecast names as next stop a stop the bus has passed. Then buses as they really drive: they
// dwell at stops, stand near the turn, lay over at the terminal, report with up to 50 m of noise,
// and some are named on their next journey 150 m before the terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/tests/LumoProcess.h"
#include "app/tests/WholeLumo.h"
#include "operators/shape/shape-functions/testing/NetworkGenerator.h"

namespace {

using lumotest::WholeLumo;
using Network = com::orvik::qrl::pendar::lumo::main::testing::SyntheticNetwork;
using Pattern = com::orvik::qrl::pendar::lumo::main::testing::SyntheticPattern;

constexpr std::int64_t kStart = 1797238800;  // 2026-12-14T09:00:00Z, on the simulated clock
constexpr const char* kDay = "2026-12-14";
constexpr int kSeconds = 1500;  // of feed: two journeys of 750 s
constexpr int kEvery = 10;      // seconds between deliveries
// A pass is wrong when the offset lies this far from the bus's: the two passes of a place lie
// twice its distance from the turn apart, and within the on-route distance (50 m) of the turn the
// street is one stretch whose earlier pass is taken.
constexpr double kWrong = 120;
// A journey's reports tell its passes apart once its bus has moved this far from the first: beyond
// twice the 50 m of GPS noise that app/lumo.yaml allows (positionNoise).
constexpr double kTelling = 150;

// The out-and-back city's lumo, started and through its first day's refresh, with the city's
// patterns by reference and each stop's offset along its pattern.
struct OutAndBack {
  std::unique_ptr<WholeLumo> lumo;
  std::unique_ptr<Network> network;
  std::map<std::string, const Pattern*> patterns;
  std::map<std::string, double> stop_offsets;
};

void startOutAndBack(const char* name, OutAndBack& city) {
  lumotest::WholeLumoOptions options;
  options.vehicles = 8;
  options.out_and_back = true;
  options.days = {{kDay, kStart - 300}};
  options.clock_start_s = kStart;
  std::string why;
  city.lumo = WholeLumo::make(name, options, &why);
  ASSERT_NE(city.lumo, nullptr) << why;
  ASSERT_TRUE(city.lumo->start()) << city.lumo->log(0);
  ASSERT_TRUE(city.lumo->waitForRefresh(kDay, 30)) << city.lumo->log(0);
  const lumo::tools::FleetOptions& fleet_options = city.lumo->fleetOptions();
  city.network = std::make_unique<Network>(
      Network::onFleet(lumo::tools::SyntheticFleet(fleet_options), fleet_options, {}));
  for (const auto& p : city.network->patterns()) {
    city.patterns[p.journeyPatternRef] = &p;
    for (std::size_t s = 0; s < p.stopRefs.size(); ++s)
      city.stop_offsets[p.stopRefs[s]] = p.stopOffsets_m[s];
  }
}

// Metres along the journey shape of the point `nominal` metres along a fleet line: the shape's
// vertices lie evenly along the line, and the route links between them carry the shape's measure.
double shapeOffset(const Pattern& pattern, double nominal, double line_length) {
  const std::size_t links = pattern.routeLinks.size();
  const double step = line_length / static_cast<double>(links);
  double offset = 0;
  for (std::size_t k = 0; k < links; ++k) {
    const double length = pattern.routeLinks[k].length;
    if (nominal <= step) return offset + length * nominal / step;
    offset += length;
    nominal -= step;
  }
  return offset;
}

// A bus that went round the turn at `turn` and reports less than twice the noise past it, or a
// place it passed before, is not told apart from one that stood before the turn: `placed` is the
// mirror of `at` behind it.
bool untoldAtTurn(double placed, double at, double turn) {
  return placed < at && at - placed < 500 && std::fabs(placed + at - 2 * turn) < kWrong;
}

// Lines of BQRZW0057E, and those of them whose offset lies farther behind the one before than a
// noise or a turn takes it: a bus moved to another pass and back.
std::pair<long long, long long> decreasingOffsets(const WholeLumo& lumo) {
  long long lines = 0, flips = 0;
  const std::regex offsets(R"(offset\D*?([0-9.]+)\D+?([0-9.]+))");
  for (const std::string& line : lumo.logLines("BQRZW0057E")) {
    ++lines;
    std::smatch m;
    if (std::regex_search(line, m, offsets) &&
        std::stod(m[2].str()) - std::stod(m[1].str()) > 2 * kWrong) {
      ++flips;
    }
  }
  return {lines, flips};
}

TEST(LoopRoutes, OutAndBackBusesStayOnTheirPass) {
  const auto began = std::chrono::steady_clock::now();
  OutAndBack city;
  ASSERT_NO_FATAL_FAILURE(startOutAndBack("lumo-loop-routes", city));
  auto& lumo = city.lumo;
  const lumo::tools::FleetOptions& fleet_options = lumo->fleetOptions();
  const auto& patterns = city.patterns;
  const auto& stop_offsets = city.stop_offsets;

  // Where each bus is at each delivery: (vehicle, journey, record time in ns) → shape offset.
  std::map<std::tuple<std::string, std::string, long long>, double> truth;
  std::vector<lumo::tools::SyntheticFleet> fleets;
  for (bool gzip : {false, true}) {
    fleets.emplace_back(lumo->halfFleet(gzip));
    fleets.back().advance(300);
  }
  for (std::int64_t t = kStart; t <= kStart + kSeconds; t += kEvery) {
    lumo->setClock(t);
    for (std::size_t f = 0; f < fleets.size(); ++f) {
      for (const auto& v : fleets[f].vehicles()) {
        char vehicle[16], journey[32];
        std::snprintf(vehicle, sizeof vehicle, "BUS%03d", v.number);
        std::snprintf(journey, sizeof journey, "%d-%d-%d", 10 + v.line, v.number, v.journey);
        const auto& pattern = *patterns.at("JP" + std::to_string(v.line + 1));
        truth[{vehicle, journey, t * 1'000'000'000LL}] =
            shapeOffset(pattern, v.offset_m, fleet_options.line_length_m);
      }
      ASSERT_TRUE(lumo->send(fleets[f], t * 1000, f == 1)) << "at " << t;
      fleets[f].advance(kEvery);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_EQ(lumo->stop(), 0) << lumo->log(0);
  const std::string log = lumo->log(0);

  // Positions: a journey's may lie on either pass until they tell its passes apart; every later
  // one on the bus's, or not yet told apart from it at the turn.
  const double turn = shapeOffset(*patterns.at("JP1"), fleet_options.line_length_m / 2,
                                  fleet_options.line_length_m);
  long long rows = 0, wrong = 0, first_wrong = 0, not_told = 0;
  std::map<std::pair<std::string, std::string>, double> first_at;
  for (const auto& row :
       lumo->query("SELECT vehicle, datedvehiclejourneyref, recordtime, projectedoffset"
                   " FROM projected_activity ORDER BY vehicle, recordtime")) {
    const auto it = truth.find({row[0], row[1], std::stoll(row[2])});
    ASSERT_NE(it, truth.end()) << row[0] << " " << row[1] << " " << row[2];
    ++rows;
    const double at = it->second;
    const double from = first_at.emplace(std::pair{row[0], row[1]}, at).first->second;
    const bool telling = std::fabs(at - from) > kTelling;
    const double placed = std::stod(row[3]);
    const bool off = std::fabs(placed - at) > kWrong;
    if (off && !telling) ++first_wrong;
    if (off && telling && untoldAtTurn(placed, at, turn)) ++not_told;
    if (off && telling && !untoldAtTurn(placed, at, turn)) {
      ++wrong;
      ADD_FAILURE() << row[0] << " (" << row[1] << ") at " << row[2] << ": placed at " << placed
                    << ", the bus is at " << at;
    }
  }
  EXPECT_EQ(rows, static_cast<long long>(truth.size()));
  const auto [decreasing, flips] = decreasingOffsets(*lumo);
  EXPECT_EQ(flips, 0);

  // Forecasts: the first stop named lies ahead of the bus, once its passes are told apart.
  long long forecasts = 0, passed = 0;
  for (const auto& row : lumo->query(
           "SELECT f.vehicle, f.datedvehiclejourneyref, f.recordtime, s.stop FROM kyv_forecast f"
           " JOIN kyv_forecast_stop s ON s.forecastref = f.id AND s.seq = (SELECT MIN(seq) FROM"
           " kyv_forecast_stop WHERE forecastref = f.id)")) {
    const auto it = truth.find({row[0], row[1], std::stoll(row[2])});
    ASSERT_NE(it, truth.end());
    const auto first = truth.lower_bound({row[0], row[1], 0});
    if (std::fabs(it->second - first->second) <= kTelling) continue;
    ++forecasts;
    if (stop_offsets.at(row[3]) < it->second - kWrong) {
      ++passed;
      ADD_FAILURE() << row[0] << " (" << row[1] << ") at " << it->second << ": next stop " << row[3]
                    << " at " << stop_offsets.at(row[3]);
    }
  }
  EXPECT_GT(forecasts, 0) << log;
  std::cout << "positions " << rows << ", on the wrong pass " << wrong << " (before the passes are "
            << "told apart " << first_wrong << ", not told apart at the turn " << not_told
            << "), BQRZW0057E " << decreasing << " (of a pass change " << flips << ")"
            << ", forecasts " << forecasts << " naming a passed stop " << passed << "; test took "
            << std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count()
            << " s\n";
}

// Where a bus of the driving test is at one second: its journey number, the metres along its line
// of its place and of its journey, and whether its position counts (it does not while its next
// journey is named before it has reached the terminal).
struct Moment {
  int journey;
  double place, along;
  bool counted = true;
};

// A bus of line length `length` second by second for `seconds`: it waits at the terminal
// `wait_s`, drives its journey speeding up at 1 m/s² to 11 m/s and braking at 1.2 m/s², dwelling
// 20-60 s every 500 m and `stand_s` 100 m before the turn, lays over 5-10 minutes at the end
// (named on its next journey from 150 m before it when `named_early`), then drives its next one.
std::vector<Moment> driveBus(double length, int wait_s, double stand_s, bool named_early,
                             std::size_t seconds, std::mt19937& random) {
  std::uniform_real_distribution<double> dwell(20, 60);
  std::vector<Moment> out(static_cast<std::size_t>(wait_s), Moment{1, 0, 0});
  for (int journey = 1; journey <= 2; ++journey) {
    std::map<double, double> halts;  // offset → seconds standing there
    for (double o = 500; o < length; o += 500) halts[o] = dwell(random);
    halts[length / 2 - 100] = stand_s;
    halts[length] = journey == 1 ? std::uniform_real_distribution<double>(300, 600)(random) : 0;
    auto moment = [&](double s) {
      if (!named_early || journey == 2 || s < length - 150) return Moment{journey, s, s};
      return Moment{2, s, 0, s >= length};
    };
    double s = 0, v = 0;
    while (s < length && out.size() < seconds) {
      const auto next = halts.upper_bound(s);
      const double remaining = next->first - s;
      v = remaining <= v * v / 2.4 + v ? std::max(v - 1.2, 1.0) : std::min(v + 1.0, 11.0);
      s = std::min(s + v, next->first);
      out.push_back(moment(s));
      if (s == next->first) {
        v = 0;
        for (int k = 0; k < static_cast<int>(next->second); ++k) out.push_back(moment(s));
      }
    }
  }
  while (out.size() < seconds) out.push_back(out.back());
  out.resize(seconds);
  return out;
}

TEST(LoopRoutes, BusesThatDwellLayOverAndReportNoiseStayOnTheirPass) {
  const auto began = std::chrono::steady_clock::now();
  constexpr int kDriving = 2700;  // seconds of feed
  OutAndBack city;
  ASSERT_NO_FATAL_FAILURE(startOutAndBack("lumo-driving-buses", city));
  auto& lumo = city.lumo;
  const lumo::tools::FleetOptions& fleet_options = lumo->fleetOptions();
  const auto& patterns = city.patterns;
  const auto& stop_offsets = city.stop_offsets;
  const lumo::tools::SyntheticFleet fleet(fleet_options);
  const double length = fleet_options.line_length_m;
  std::mt19937 random(7);
  std::vector<std::vector<Moment>> buses;
  for (int v = 0; v < fleet_options.vehicles; ++v) {
    buses.push_back(driveBus(length, 60 * v, v % 2 ? 40 : 150, v % 2 == 1, kDriving, random));
  }
  const double noise_m[] = {3, 30, 50};

  // Where each bus is at each delivery: (vehicle, journey, record time in ns) → shape offset, and
  // whether it counts.
  std::map<std::tuple<std::string, std::string, long long>, std::pair<double, bool>> truth;
  std::uniform_real_distribution<double> unit(0, 1);
  for (std::int64_t t = kStart; t < kStart + kDriving; t += kEvery) {
    lumo->setClock(t);
    std::string text = R"(<?xml version="1.0" encoding="UTF-8"?>
<Siri xmlns="http://www.siri.org.uk/siri" version="2.0"><ServiceDelivery><VehicleMonitoringDelivery version="2.0">
)";
    const std::string now = lumo::tools::isoUtc(t * 1000);
    const std::string valid = lumo::tools::isoUtc(t * 1000 + 60000);
    for (const auto& v : fleet.vehicles()) {
      const Moment& m =
          buses[static_cast<std::size_t>(v.number)][static_cast<std::size_t>(t - kStart)];
      char vehicle[16], journey[32];
      std::snprintf(vehicle, sizeof vehicle, "BUS%03d", v.number);
      std::snprintf(journey, sizeof journey, "%d-%d-%d", 10 + v.line, v.number, m.journey);
      const auto& pattern = *patterns.at("JP" + std::to_string(v.line + 1));
      truth[{vehicle, journey, t * 1'000'000'000LL}] = {shapeOffset(pattern, m.along, length),
                                                        m.counted};
      double lat, lon;
      fleet.position(v.line, m.place, lat, lon);
      const double angle = 2 * M_PI * unit(random);
      const double r = noise_m[v.number % 3] * std::sqrt(unit(random));
      lat += r * std::sin(angle) / 111320.0;
      lon += r * std::cos(angle) / (111320.0 * std::cos(lat * M_PI / 180));
      char buf[1024];
      std::snprintf(buf, sizeof buf,
                    "<VehicleActivity><RecordedAtTime>%s</RecordedAtTime><ValidUntilTime>%s"
                    "</ValidUntilTime><MonitoredVehicleJourney><LineRef>%d</LineRef><DirectionRef>1"
                    "</DirectionRef><FramedVehicleJourneyRef><DataFrameRef>%s</DataFrameRef>"
                    "<DatedVehicleJourneyRef>%s</DatedVehicleJourneyRef></FramedVehicleJourneyRef>"
                    "<JourneyPatternRef>JP%d</JourneyPatternRef><VehicleLocation><Longitude>%.7f"
                    "</Longitude><Latitude>%.7f</Latitude></VehicleLocation><Delay>PT0S</Delay>"
                    "<VehicleRef>%s</VehicleRef></MonitoredVehicleJourney></VehicleActivity>\n",
                    now.c_str(), valid.c_str(), 10 + v.line, kDay, journey, v.line + 1, lon, lat,
                    vehicle);
      text += buf;
    }
    text += "</VehicleMonitoringDelivery></ServiceDelivery></Siri>\n";
    ASSERT_TRUE(lumo->sendText(text)) << "at " << t;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_EQ(lumo->stop(), 0) << lumo->log(0);
  const std::string log = lumo->log(0);

  // Positions: a journey's first may lie on either pass; every later one that counts on the bus's,
  // or not yet told apart from it at the turn.
  std::map<std::string, double> turns;  // per journey pattern
  for (const auto& [ref, pattern] : patterns)
    turns[ref] = shapeOffset(*pattern, length / 2, length);
  auto turnOf = [&](const std::string& journey) {
    return turns.at("JP" + std::to_string(std::stoi(journey) - 10 + 1));
  };
  auto endOf = [&](const std::string& journey) {
    return shapeOffset(*patterns.at("JP" + std::to_string(std::stoi(journey) - 10 + 1)), length,
                       length);
  };
  long long rows = 0, counted = 0, wrong = 0, not_told = 0;
  std::set<std::pair<std::string, std::string>> seen;
  for (const auto& row :
       lumo->query("SELECT vehicle, datedvehiclejourneyref, recordtime, projectedoffset"
                   " FROM projected_activity ORDER BY vehicle, recordtime")) {
    const auto it = truth.find({row[0], row[1], std::stoll(row[2])});
    ASSERT_NE(it, truth.end()) << row[0] << " " << row[1] << " " << row[2];
    ++rows;
    const bool first = seen.insert({row[0], row[1]}).second;
    const auto [at, counts] = it->second;
    if (first || !counts) continue;
    ++counted;
    const double placed = std::stod(row[3]);
    if (std::fabs(placed - at) <= kWrong) continue;
    // At the terminal, a bus about to leave its shape's start is still at its end (the shape
    // ends where it starts) until it drives away.
    if (at <= kWrong && placed >= endOf(row[1]) - kWrong) continue;
    if (untoldAtTurn(placed, at, turnOf(row[1]))) {
      ++not_told;
      continue;
    }
    ++wrong;
    ADD_FAILURE() << row[0] << " (" << row[1] << ") at " << row[2] << ": placed at " << placed
                  << ", the bus is at " << at;
  }
  EXPECT_EQ(rows, static_cast<long long>(truth.size()));

  // Forecasts: the first stop named lies ahead of the bus and skips none it has yet to reach, but
  // for a journey's first position.
  long long forecasts = 0, passed = 0, skipped = 0;
  for (const auto& row : lumo->query(
           "SELECT f.vehicle, f.datedvehiclejourneyref, f.recordtime, s.stop FROM kyv_forecast f"
           " JOIN kyv_forecast_stop s ON s.forecastref = f.id AND s.seq = (SELECT MIN(seq) FROM"
           " kyv_forecast_stop WHERE forecastref = f.id)")) {
    const auto it = truth.find({row[0], row[1], std::stoll(row[2])});
    ASSERT_NE(it, truth.end());
    const auto first = truth.lower_bound({row[0], row[1], 0});
    if (first == it || !it->second.second) continue;
    ++forecasts;
    const double at = it->second.first;
    const double named = stop_offsets.at(row[3]);
    // The stops of the bus's pattern that it has yet to reach, beyond the noise.
    const auto& stops =
        patterns.at("JP" + std::to_string(std::stoi(row[1]) - 10 + 1))->stopOffsets_m;
    const auto ahead = std::lower_bound(stops.begin(), stops.end(), at + kWrong);
    // A bus about to leave its shape's start, still placed at its end (as above), is forecast at
    // the stop there, where it stands.
    if (at <= kWrong && named >= endOf(row[1]) - kWrong) continue;
    if (named < at - kWrong) {
      ++passed;
      ADD_FAILURE() << row[0] << " (" << row[1] << ") at " << at << ": next stop " << row[3]
                    << " at " << named;
    } else if (ahead != stops.end() && named > *ahead) {
      ++skipped;
      ADD_FAILURE() << row[0] << " (" << row[1] << ") at " << at << ": next stop " << row[3]
                    << " at " << named << ", skipping the one at " << *ahead;
    }
  }
  EXPECT_GT(forecasts, 0) << log;

  // Decreasing offsets: those of GPS noise, and those of a bus moved to another pass and back.
  const auto [decreasing, flips] = decreasingOffsets(*lumo);
  EXPECT_EQ(flips, 0);
  std::cout << "positions " << rows << ", counted " << counted << ", on the wrong pass " << wrong
            << " (not told apart " << not_told << "), forecasts " << forecasts
            << " naming a passed stop " << passed << ", skipping one " << skipped << ", BQRZW0057E "
            << decreasing << " (of a pass change " << flips << "); test took "
            << std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count()
            << " s\n";
}

}  // namespace
