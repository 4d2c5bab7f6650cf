// Inputs of the prediction operator: a small line (stops, milestones, trajectories) and bus
// positions on it, and a harness with a complete set of runtime constants.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "operators/eta/eta-prediction/PredictionBasedETA.h"
#include "operators/eta/records/VersionedJourneyHistory.h"
#include "operators/eta/records/testing/EtaTestRecords.h"
#include "platform/runtime/testing/OperatorHarness.h"
#include "records/JourneyShapeRecords.h"

namespace etaFused::testing {

namespace lumo = com::orvik::qrl::pendar::lumo::main;

inline std::map<std::string, std::string> predictionConstants() {
  return {{"concurrency", "4"},
          {"siri_msg_speed", "30"},
          {"forecast_window", "10"},
          {"forecast_pipeline", "4"},
          {"forecast_concurrency", "0"},
          {"processStrategy", "single"},
          {"forecastMetrics", "false"},
          {"algorithm", "KernelRegression"},
          {"mode", "arrival"},
          {"history", "100"},
          {"replace", "random"},
          {"cleanVehicleInterval", "3600"},
          {"methodId", "2"},
          {"expire", "1200"}};
}

inline std::unique_ptr<FLQ::testing::OperatorHarness> makePrediction(
    std::map<std::string, std::string> constants = predictionConstants(),
    bool multiThreaded = false) {
  return FLQ::testing::OperatorHarness::of<PredictionBasedETA>(
      {.name = "etaFused::PredictionBasedETA",
       .constants = std::move(constants),
       .inputs = 4,
       .multiThreadedOnInputs = multiThreaded});
}

// A journey shape of a line: stops and milestones (offsets in metres) and past trajectories
// (seconds per milestone), all under one shape id and version.
struct Line {
  std::string pattern = "P";
  FLQ::int64 id = 7;
  FLQ::uint64 version = 100;
  std::vector<std::string> stopIds;
  std::vector<double> stopOffsets;
  std::vector<double> milestones;
  std::vector<std::vector<int>> trajectories;

  lumo::JourneyStopShape stops() const {
    std::vector<std::pair<std::string, double>> list;
    for (std::size_t i = 0; i < stopIds.size(); ++i) list.emplace_back(stopIds[i], stopOffsets[i]);
    return stopList(pattern, id, version, list);
  }
  lumo::JourneyMileStoneShape milestoneRecord() const {
    lumo::JourneyMileStoneShape s;
    s.journeyShapeInJourneyPattern_ID = id;
    s.journeyPatternRef = pattern;
    s.shapeVersionTime = version;
    for (std::size_t i = 0; i < milestones.size(); ++i) {
      lumo::MileStoneOffset m;
      m.offset = milestones[i];
      m.seq = static_cast<FLQ::int16>(i + 1);
      s.location.push_back(m);
    }
    return s;
  }
  lumo::VersionedJourneyHistory history(std::size_t k, FLQ::int16 category = 0) const {
    lumo::VersionedJourneyHistory h;
    h.journeyShapeInJourneyPattern_ID = id;
    h.journeyPatternRef = pattern;
    h.shapeVersionTime = version;
    h.category = category;
    h.time.assign(trajectories[k].begin(), trajectories[k].end());
    return h;
  }
  siriHandler::BusPositionRecord position(const std::string& vehicle, double offset,
                                          FLQ::int64 seconds, bool onRoute = true) const {
    return etaFused::testing::position(vehicle, pattern, id, version, offset,
                                       FLQ::timestamp(seconds, 250000000, 3), onRoute);
  }
};

// Five stops 100 m apart, milestones every 50 m, three trajectories of about 10 m/s.
inline Line fiveStops() {
  Line line;
  for (int i = 0; i < 5; ++i) {
    line.stopIds.push_back("s" + std::to_string(i));
    line.stopOffsets.push_back(100.0 * i);
  }
  for (int m = 0; m <= 8; ++m) line.milestones.push_back(50.0 * m);
  for (int k = 0; k < 3; ++k) {
    std::vector<int> run;
    for (int m = 0; m <= 8; ++m) run.push_back(m * (5 + k));
    line.trajectories.push_back(run);
  }
  return line;
}

// Feeds the line's milestones, then its trajectories, then its stops, each part when asked.
inline void feed(FLQ::testing::OperatorHarness& h, const Line& line, bool stops = true,
                 bool trajectories = true) {
  h.push(line.milestoneRecord(), 1);
  if (trajectories) {
    for (std::size_t k = 0; k < line.trajectories.size(); ++k) h.push(line.history(k), 2);
  }
  if (stops) h.push(line.stops(), 3);
}

}  // namespace etaFused::testing
