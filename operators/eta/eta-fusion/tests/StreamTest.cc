// One journey of the day through the timetable producer into the fusion, with its stop list, then
// a vehicle running it over simulated minutes at a computation interval of 30 s.
// And the fusion's inputs arriving on several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "operators/eta/eta-fusion/tests/FusionFixture.h"
#include "operators/eta/eta-timetable/EtaPTTRecord.h"
#include "records/TimetableRecords.h"

namespace etaFused::testing {
namespace {

// Aimed times from T0: A departs 0; B 120/150; C 300/330; D arrives 480.
lumo::DatedVehicleJourney journeyJ1() {
  lumo::DatedVehicleJourney j;
  j.datedVehicleJourneyRef = "J1";
  j.date = "2023-11-14";
  j.journeyPatternRef = "P";
  auto call = [&](const char* stop, FLQ::timestamp arrival, FLQ::timestamp departure) {
    lumo::DatedCall c;
    c.stopRef = stop;
    c.aimedArrivalTime = arrival;
    c.aimedDepartureTime = departure;
    j.datedCall.push_back(c);
  };
  call("A", FLQ::timestamp(), at(0));
  call("B", at(120), at(150));
  call("C", at(300), at(330));
  call("D", at(480), FLQ::timestamp());
  return j;
}

TEST(EtaStream, TimetableJourneyAndPositionsGiveForecasts) {
  Fusion fusion(std::map<std::string, std::string>{{"etaUpdateInterval", "30"}});
  auto timetable = FLQ::testing::OperatorHarness::of<EtaPTTRecord>(
      {.name = "etaFused::EtaPTTRecord", .constants = {{"methodId", "3"}, {"expire", "86400"}}});
  timetable->push(journeyJ1());
  timetable->push(FLQ::Punctuation::FinalMarker);
  for (const FLQ::testing::Event& e : timetable->events(0)) {
    if (e.isTuple()) {
      fusion.harness->push(*e.tuple, 1);
    } else {
      fusion.harness->push(*e.punct, 1);
    }
  }
  ASSERT_EQ(timetable->tuples<lumo::EtaRecord>().size(), 3u);
  fusion.stops(fourStops());
  fusion.harness->push(FLQ::Punctuation::FinalMarker, 0);

  // The vehicle moves 2.5 m/s from 5 m for 390 s, a position every 10 s, the wall clock 2 s behind
  // each position.
  struct Seen {
    FLQ::timestamp time;
    double offset;
  };
  std::vector<Seen> positions;
  for (int s = 0; s <= 390; s += 10) {
    fusion.clock.set(at(s + 2));
    const double offset = 5 + 2.5 * s;
    fusion.pos({.offset = offset, .time = at(s)});
    positions.push_back({at(s), offset});
  }
  const auto computed = fusion.forecasts().size();
  // Every 30 s a full computation (one vehicle): more than 30 s apart means every fourth position.
  EXPECT_GE(computed, 9u);
  EXPECT_LE(computed, 13u);
  fusion.harness->push(lumo::DateTrigger(), 3);  // a trigger of any type
  ASSERT_EQ(fusion.forecasts().size(), computed + 1);

  FLQ::timestamp previous_time;
  for (const lumo::EtaForecast& f : fusion.forecasts()) {
    SCOPED_TRACE(FLQ::toText(f.time));
    EXPECT_EQ(f.vehicle, FLQ::ustring("v1"));
    EXPECT_EQ(f.datedVehicleJourneyRef, FLQ::ustring("J1"));
    EXPECT_FALSE(previous_time > f.time);
    previous_time = f.time;
    ASSERT_FALSE(f.eta.empty());
    // The first stop listed is the first one at or after the vehicle.
    const char* first = f.offset <= 300 ? "B" : f.offset <= 700 ? "C" : "D";
    EXPECT_EQ(f.eta.front().stop, FLQ::ustring(first));
    FLQ::timestamp arrival = f.time;
    for (std::size_t i = 0; i < f.eta.size(); ++i) {
      EXPECT_EQ(f.eta[i].seq, static_cast<FLQ::int32>(i + 1));
      EXPECT_EQ(f.eta[i].depart, f.eta[i].arrive);
      EXPECT_FALSE(arrival > f.eta[i].arrive);
      arrival = f.eta[i].arrive;
    }
    // With timetable times alone the arrival at D is the vehicle's time plus the aimed travel
    // left: 120 s over A-B, 150 s over B-C and C-D, shares by offset.
    const double x = f.offset;
    const double left = x <= 300   ? (300 - x) / 300 * 120 + 300
                        : x <= 700 ? (700 - x) / 400 * 150 + 150
                                   : (1000 - x) / 300 * 150;
    EXPECT_NEAR(f.eta.back().arrive.getTimeInSeconds() - f.time.getTimeInSeconds(), left, 1e-6);
    EXPECT_EQ(f.eta.back().stop, FLQ::ustring("D"));
  }

  EXPECT_TRUE(fusion.harness->punctuations().empty());
  fusion.harness->push(FLQ::Punctuation::FinalMarker, 2);
  EXPECT_EQ(fusion.harness->punctuations(),
            std::vector<FLQ::Punctuation>{FLQ::Punctuation::FinalMarker});
}

// Under multiThreadedOnInputs: four threads of positions of their own vehicles, one thread of
// travel records on the same links and one of triggers (input 3), all at once. Every position
// yields exactly one forecast, made of its own vehicle and position, and every vehicle is kept.
// Without the operator's lock the threads would share the record maps while a walk reads them and
// the forecast being built, and insert into the vehicle map together.
TEST(EtaStream, InputsOnSeveralThreads) {
  Fusion f(std::map<std::string, std::string>{}, /*multiThreaded=*/true);
  std::vector<std::pair<std::string, double>> stops;
  for (int s = 0; s < 20; ++s) stops.emplace_back("S" + std::to_string(s), 100.0 * s);
  f.stops(stopList("P", 5, 100, stops));
  auto linkRecord = [&stops](int journey, int s) {
    return record({.vj = "J" + std::to_string(journey),
                   .begin = stops[s].first,
                   .end = stops[s + 1].first,
                   .beginTime = at(-60),
                   .endTime = at(0)});
  };
  for (int s = 0; s + 1 < 20; ++s) f.link(linkRecord(0, s));

  constexpr int kThreads = 4;
  constexpr int kVehicles = 25;   // per thread
  constexpr int kPositions = 20;  // per vehicle
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k) {
    threads.emplace_back([&f, k] {
      for (int j = 0; j < kPositions; ++j) {
        for (int v = 0; v < kVehicles; ++v) {
          const std::string id = std::to_string(k) + "-" + std::to_string(v);
          f.pos({.vehicle = "bus" + id,
                 .vj = "J" + id,
                 .offset = 10.0 + 90.0 * j + v,
                 .time = at(j)});
        }
      }
    });
  }
  threads.emplace_back([&f, &linkRecord] {
    for (int round = 0; round < 20; ++round) {
      for (int s = 0; s + 1 < 20; ++s) f.link(linkRecord(1 + round % 5, s));
    }
  });
  threads.emplace_back([&f] {
    for (int i = 0; i < 50; ++i) f.harness->push(lumo::EtaRecord(), 3);
  });
  for (auto& t : threads) t.join();

  std::map<std::string, int> perVehicle;
  for (const lumo::EtaForecast& fc : f.forecasts()) {
    const std::string vehicle = fc.vehicle.toUTF8();
    ASSERT_EQ(fc.datedVehicleJourneyRef.toUTF8(), "J" + vehicle.substr(3)) << fc.toString();
    const int v = std::stoi(vehicle.substr(vehicle.find('-') + 1));
    const double step = (fc.offset - 10.0 - v) / 90.0;
    EXPECT_EQ(step, std::floor(step)) << fc.toString();
    EXPECT_EQ(fc.time, at(static_cast<FLQ::int64>(step))) << fc.toString();
    ASSERT_FALSE(fc.eta.empty()) << fc.toString();
    // The first stop at or beyond the position.
    EXPECT_EQ(fc.eta.front().stop.toUTF8(),
              "S" + std::to_string(static_cast<int>(std::ceil(fc.offset / 100))))
        << fc.toString();
    ++perVehicle[vehicle];
  }
  // Triggers recompute every vehicle known at their time: at least one forecast per position.
  ASSERT_EQ(perVehicle.size(), static_cast<std::size_t>(kThreads * kVehicles));
  for (const auto& [vehicle, n] : perVehicle) EXPECT_GE(n, kPositions) << vehicle;
  for (int k = 0; k < kThreads; ++k) {
    for (int v = 0; v < kVehicles; ++v) {
      const std::string id = std::to_string(k) + "-" + std::to_string(v);
      const VehicleRecordValue* vehicle = f.op().vehicle("bus" + id);
      ASSERT_NE(vehicle, nullptr) << id;
      EXPECT_EQ(vehicle->onRoute, static_cast<FLQ::uint32>(kPositions)) << id;
    }
  }
  EXPECT_FALSE(f.harness->failed());
}

// Runs `onFirst` within the first submission of a record it sees, on the submitting thread.
class FirstSubmission final : public FLQ::StreamReceiver {
 public:
  explicit FirstSubmission(std::function<void()> onFirst) : onFirst_(std::move(onFirst)) {}
  void receive(const FLQ::Tuple&) override {
    if (!seen_.exchange(true)) onFirst_();
  }
  void receive(FLQ::Punctuation) override {}

 private:
  std::function<void()> onFirst_;
  std::atomic<bool> seen_{false};
};

// Under multiThreadedOnInputs a trigger computes one vehicle per turn of the lock: a position
// arriving while it runs is handled before the trigger's next vehicle, not after all of them. The
// order is forced rather than left to the scheduler: the trigger's first forecast holds its turn
// until the position waits for the lock. Taking the lock over the whole computation would put the
// late vehicle's forecast after every one of the trigger's.
TEST(EtaStream, PositionsGoBetweenTheVehiclesOfATrigger) {
  Fusion f(std::map<std::string, std::string>{}, /*multiThreaded=*/true);
  std::vector<std::pair<std::string, double>> stops;
  for (int s = 0; s < 20; ++s) stops.emplace_back("S" + std::to_string(s), 100.0 * s);
  f.stops(stopList("P", 5, 100, stops));
  auto linkRecord = [&stops](int journey, int s) {
    return record({.vj = "J" + std::to_string(journey),
                   .begin = stops[s].first,
                   .end = stops[s + 1].first,
                   .beginTime = at(-60),
                   .endTime = at(0)});
  };
  for (int s = 0; s + 1 < 20; ++s) f.link(linkRecord(0, s));
  constexpr int kVehicles = 100;
  for (int v = 0; v < kVehicles; ++v) {
    f.pos({.vehicle = "bus" + std::to_string(v), .offset = 10.0 + 17.0 * v});
  }
  f.link(linkRecord(1, 18));  // ahead of every vehicle: none is at rest
  const std::size_t before = f.forecasts().size();
  ASSERT_EQ(before, static_cast<std::size_t>(kVehicles));

  std::promise<void> triggerStarted;
  std::future<void> started = triggerStarted.get_future();
  FirstSubmission holdFirstTurn([&f, &triggerStarted] {
    triggerStarted.set_value();
    while (f.op().inputsWaiting() == 0) std::this_thread::yield();
  });
  f.op().connectOutput(0, holdFirstTurn);
  std::thread trigger([&f] { f.harness->push(lumo::EtaRecord(), 3); });
  started.wait();
  f.pos({.vehicle = "late", .offset = 50});
  trigger.join();

  const auto all = f.forecasts();
  ASSERT_EQ(all.size(), before + kVehicles + 1);
  std::size_t late = 0;
  for (std::size_t i = before; i < all.size(); ++i) {
    if (all[i].vehicle == FLQ::ustring("late")) late = i;
  }
  ASSERT_NE(late, 0u);
  EXPECT_EQ(late, before + 1) << "the late position's forecast follows " << late - before
                              << " of the trigger's " << kVehicles;
  EXPECT_FALSE(f.harness->failed());
}

}  // namespace
}  // namespace etaFused::testing
