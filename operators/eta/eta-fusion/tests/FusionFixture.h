// Builders of the fusion's inputs and a harness around the operator, on a manual clock.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "operators/eta/eta-fusion/EtaFused.h"
#include "operators/eta/records/testing/EtaTestRecords.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/Time.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace etaFused::testing {

namespace lumo = com::orvik::qrl::pendar::lumo::main;

// The origin of every test time: at(0) is this second, and the travel records end there by
// default.
inline constexpr FLQ::int64 kT0 = 1700000000;

// Seconds relative to kT0, plus nanoseconds; for example, at(10 + 300, 1) is T0 + 310 s + 1 ns,
// one nanosecond past a 300 s lead over the clock's start at T0 + 10.
inline FLQ::timestamp at(FLQ::int64 seconds_after_t0, FLQ::uint32 nanos = 0) {
  return FLQ::timestamp(kT0 + seconds_after_t0, nanos);
}

// The four stops of the tables: A 0 m, B 300 m, C 700 m, D 1000 m.
inline lumo::JourneyStopShape fourStops(const std::string& jp = "P", FLQ::int64 shape = 5,
                                        FLQ::uint64 version = 100) {
  // Offsets are in metres along the pattern, so a position at 150 lies between A and B, and one at
  // 400 lies between B and C.
  return stopList(jp, shape, version, {{"A", 0}, {"B", 300}, {"C", 700}, {"D", 1000}});
}

// The defaults match fourStops() and Pos (journey J1, pattern P, shape 5, version 100), so a
// record built from {} belongs to the stops' pattern; the tests use shape -1 with version 0 for
// unshaped records.
struct Link {
  std::string vj = "J1";
  std::string jp = "P";
  FLQ::int64 shape = 5;
  FLQ::uint64 version = 100;
  FLQ::uint32 method = 1;
  std::string begin;
  std::string end;
  FLQ::timestamp beginTime;
  FLQ::timestamp endTime;
  // The tests set this to 10 when the record should be gone by the next garbage collection.
  FLQ::uint32 expire = 86400;
  float confidence = 1;
};

// Copies every field unchanged; begin and end default to empty strings, so callers name the stops.
inline lumo::EtaRecord record(const Link& l) {
  lumo::EtaRecord r;
  r.datedVehicleJourneyRef = l.vj;
  r.journeyPatternRef = l.jp;
  r.journeyShapeInJourneyPattern_ID = l.shape;
  r.shapeVersionTime = l.version;
  r.methodId = l.method;
  r.beginStop = l.begin;
  r.endStop = l.end;
  r.beginTime = l.beginTime;
  r.endTime = l.endTime;
  r.expire = l.expire;
  r.confidence = l.confidence;
  return r;
}

// A record of J1 over begin -> end taking `seconds`, ending at T0.
inline lumo::EtaRecord travel(const std::string& begin, const std::string& end, FLQ::int64 seconds,
                              Link l = {}) {
  // For travel("A", "B", 60), beginTime is T0 - 60 and endTime is T0, and every other field comes
  // from `l`.
  l.begin = begin;
  l.end = end;
  l.beginTime = at(-seconds);
  l.endTime = at(0);
  return record(l);
}

// The defaults follow Link, so a default position is vehicle v1 on J1, shape 5, version 100, at
// offset 0 and time T0.
struct Pos {
  std::string vehicle = "v1";
  std::string vj = "J1";
  std::string jp = "P";
  FLQ::int64 shape = 5;
  FLQ::uint64 version = 100;
  double offset = 0;
  FLQ::timestamp time = at(0);
  bool onRoute = true;
};

inline siriHandler::BusPositionRecord position(const Pos& p) {
  siriHandler::BusPositionRecord r;
  r.vehicle = p.vehicle;
  r.datedVehicleJourneyRef = p.vj;
  r.journeyPatternRef = p.jp;
  // The same value for every position; Pos has no field for it.
  r.dataFrameRef = "2023-11-14";
  r.journeyShapeInJourneyPattern_ID = p.shape;
  r.shapeVersionTime = p.version;
  r.offset = p.offset;
  r.time = p.time;
  r.onRoute = p.onRoute;
  return r;
}

// Builds the full set of constants; `changes` overrides the defaults or adds keys, such as
// maxPositionLeadSeconds, that are absent here.
inline std::map<std::string, std::string> fusionSettings(
    std::map<std::string, std::string> changes = {}) {
  std::map<std::string, std::string> s = {{"etaUpdateInterval", "0"},
                                          {"topNConfidence", "0"},
                                          {"clEtaTimeDecay", "1200"},
                                          {"clAvlTimeDecay", "1200"},
                                          {"clMismatchedVehicleJourneyPenalty", "0.5"},
                                          {"clMismatchedJourneyPatternPenalty", "0.25"},
                                          {"clMismatchedRouteShapePenalty", "0.75"}};
  for (auto& [k, v] : changes) s[k] = v;
  return s;
}

// Log and trace levels for one test, restored afterwards.
class ScopedLevels {
 public:
  // Saves the three current levels before overwriting them, so the destructor can restore them;
  // the maximum log level is set to the same value as the log level.
  ScopedLevels(int log, int trace)
      : log_(FLQ::logger_level.load()),
        max_(FLQ::logger_max_level.load()),
        trace_(FLQ::app_trace_level.load()) {
    FLQ::logger_level = log;
    FLQ::logger_max_level = log;
    FLQ::app_trace_level = trace;
  }
  ~ScopedLevels() {
    FLQ::logger_level = log_;
    FLQ::logger_max_level = max_;
    FLQ::app_trace_level = trace_;
  }

 private:
  int log_, max_, trace_;
};

// The fusion on a manual clock that starts at T0 + 10 s.
class Fusion {
 public:
  explicit Fusion(std::map<std::string, std::string> changes = {}, bool multiThreaded = false) {
    // Installed before the harness is built, so the operator's construction (and its start for the
    // interval and the collection) reads T0 + 10.
    FLQ::setClock(&clock);
    // Input 0 takes stop lists, input 1 link records, input 2 positions and input 3 the trigger;
    // output 0 carries the forecasts.
    harness = FLQ::testing::OperatorHarness::of<EtaFused>({.name = "etaFused::EtaFused",
                                                           .constants = fusionSettings(changes),
                                                           .inputs = 4,
                                                           .outputs = 1,
                                                           .multiThreadedOnInputs = multiThreaded});
  }
  ~Fusion() {
    // The operator is destroyed while the manual clock is still installed; only after that is the
    // clock cleared.
    harness.reset();
    FLQ::setClock(nullptr);
  }
  EtaFused& op() { return static_cast<EtaFused&>(harness->op()); }
  void stops(const lumo::JourneyStopShape& s) { harness->push(s, 0); }
  void link(const lumo::EtaRecord& r) { harness->push(r, 1); }
  void pos(const Pos& p) { harness->push(position(p), 2); }
  std::vector<lumo::EtaForecast> forecasts() const { return harness->tuples<lumo::EtaForecast>(0); }
  // The key of the records of journey `vj` and method `method`; the journey must have a number.
  EtaRecordKey key(const std::string& vj, FLQ::uint32 method) {
    const std::optional<JourneyKey> journey = op().journeyKey(vj);
    EXPECT_TRUE(journey.has_value()) << vj;
    // Falls back to journey number 0 after the failed expectation, so the test still runs to its
    // end.
    return {journey.value_or(0), method};
  }

  FLQ::ManualClock clock{at(10)};
  std::unique_ptr<FLQ::testing::OperatorHarness> harness;
};

}  // namespace etaFused::testing
