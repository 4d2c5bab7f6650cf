// The fusion replaying a recorded stream gives the recorded forecasts.
//
// recorded-stream.txt holds the fusion's inputs of a run of the main job's synthetic city (four
// lines, a departure every 12 minutes, 1,200 s predictions), taken with file sinks on the four
// inputs of the application description: its stop lists, then every travel record from the
// second day's timetable load on and the positions from 06:45 to 07:00, records and positions
// merged by time (a record at the end time of the last measured record before it). One event a
// line, fields separated by blanks, times as seconds and nanoseconds:
//   S journeyPattern shapeId shapeVersion stop:offset...
//   R journey journeyPattern shapeId shapeVersion method beginStop endStop beginS beginNs endS
//     endNs expire confidence
//   P vehicle journey journeyPattern dataFrame shapeId shapeVersion onRoute offset timeS timeNs
// recorded-forecasts.txt holds the forecasts the fusion gave on it with the deployed weights and a
// computation at every position, one a line:
//   F vehicle journey dataFrame offset timeS timeNs stops, then per stop: stop seq arriveS
//     arriveNs confidence
// The sums of a link may be formed in any order, so values are compared to 1e-9 relative: an
// arrival as its time after the position (to the nanosecond at least), a confidence as it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "operators/eta/eta-fusion/tests/FusionFixture.h"

namespace etaFused::testing {
namespace {

std::string dataPath(const std::string& name) {
  return std::string(LUMO_SOURCE_DIR) + "/operators/eta/eta-fusion/tests/" + name;
}

std::vector<std::string> lines(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << path;
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

// Replays the recorded stream through `fusion`, its clock two seconds after each position.
void replay(Fusion& fusion) {
  const std::vector<std::string> events = lines(dataPath("recorded-stream.txt"));
  ASSERT_GT(events.size(), 1000u);
  for (const std::string& line : events) {
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    if (kind == "S") {
      std::string jp, stop;
      FLQ::int64 shape = 0;
      FLQ::uint64 version = 0;
      in >> jp >> shape >> version;
      lumo::JourneyStopShape s;
      s.journeyPatternRef = jp;
      s.journeyShapeInJourneyPattern_ID = shape;
      s.shapeVersionTime = version;
      while (in >> stop) {
        const auto colon = stop.rfind(':');
        lumo::StopOnShape on;
        on.stopRef = stop.substr(0, colon);
        on.offset = std::stod(stop.substr(colon + 1));
        s.location.push_back(on);
      }
      in.clear();  // the stops ran to the end of the line
      fusion.stops(s);
    } else if (kind == "R") {
      std::string vj, jp, begin, end;
      lumo::EtaRecord r;
      FLQ::int64 bs = 0, es = 0;
      FLQ::uint32 bns = 0, ens = 0;
      in >> vj >> jp >> r.journeyShapeInJourneyPattern_ID >> r.shapeVersionTime >> r.methodId >>
          begin >> end >> bs >> bns >> es >> ens >> r.expire >> r.confidence;
      r.datedVehicleJourneyRef = vj;
      r.journeyPatternRef = jp;
      r.beginStop = begin;
      r.endStop = end;
      r.beginTime = FLQ::timestamp(bs, bns);
      r.endTime = FLQ::timestamp(es, ens);
      fusion.link(r);
    } else {
      ASSERT_EQ(kind, "P") << line;
      std::string vehicle, vj, jp, frame;
      siriHandler::BusPositionRecord p;
      int on_route = 0;
      FLQ::int64 s = 0;
      FLQ::uint32 ns = 0;
      in >> vehicle >> vj >> jp >> frame >> p.journeyShapeInJourneyPattern_ID >>
          p.shapeVersionTime >> on_route >> p.offset >> s >> ns;
      p.vehicle = vehicle;
      p.datedVehicleJourneyRef = vj;
      p.journeyPatternRef = jp;
      p.dataFrameRef = frame;
      p.onRoute = on_route != 0;
      p.time = FLQ::timestamp(s, ns);
      fusion.clock.set(FLQ::timestamp(s + 2, ns));
      fusion.harness->push(p, 2);
    }
    ASSERT_FALSE(in.fail()) << line;
  }
}

bool near(double a, double b, double floor = 0) {
  return std::abs(a - b) <= std::max(floor, 1e-9 * std::max(std::abs(a), std::abs(b)));
}

double nanosAfter(const FLQ::timestamp& t, const FLQ::timestamp& from) {
  return static_cast<double>(t.getSeconds() - from.getSeconds()) * 1e9 +
         (static_cast<double>(t.getNanoseconds()) - static_cast<double>(from.getNanoseconds()));
}

// The deployed weights (app/lumo.yaml), a computation at every position.
std::map<std::string, std::string> deployedWeights() {
  return {{"clEtaTimeDecay", "600"},
          {"clAvlTimeDecay", "600"},
          {"clMismatchedVehicleJourneyPenalty", "0.5"},
          {"clMismatchedJourneyPatternPenalty", "0.5"},
          {"clMismatchedRouteShapePenalty", "0.01"}};
}

TEST(EtaRecordedStream, ForecastsAgreeWithTheRecordedOnes) {
  Fusion fusion(deployedWeights());
  replay(fusion);
  const std::vector<lumo::EtaForecast> got = fusion.forecasts();
  const std::vector<std::string> golden = lines(dataPath("recorded-forecasts.txt"));
  ASSERT_EQ(got.size(), golden.size());
  std::size_t stops = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(golden[i].substr(0, 60));
    const lumo::EtaForecast& f = got[i];
    std::istringstream in(golden[i]);
    std::string kind, vehicle, vj, frame;
    double offset = 0;
    FLQ::int64 s = 0;
    FLQ::uint32 ns = 0;
    std::size_t n = 0;
    in >> kind >> vehicle >> vj >> frame >> offset >> s >> ns >> n;
    ASSERT_FALSE(in.fail());
    EXPECT_EQ(f.vehicle, FLQ::ustring(vehicle));
    EXPECT_EQ(f.datedVehicleJourneyRef, FLQ::ustring(vj));
    EXPECT_EQ(f.dataFrameRef, FLQ::ustring(frame));
    EXPECT_EQ(f.offset, offset);
    EXPECT_EQ(f.time, FLQ::timestamp(s, ns));
    ASSERT_EQ(f.eta.size(), n);
    for (const lumo::StopEta& e : f.eta) {
      std::string stop;
      FLQ::int32 seq = 0;
      FLQ::int64 as = 0;
      FLQ::uint32 ans = 0;
      double confidence = 0;
      in >> stop >> seq >> as >> ans >> confidence;
      ASSERT_FALSE(in.fail());
      SCOPED_TRACE(stop);
      EXPECT_EQ(e.stop, FLQ::ustring(stop));
      EXPECT_EQ(e.seq, seq);
      EXPECT_TRUE(
          near(nanosAfter(e.arrive, f.time), nanosAfter(FLQ::timestamp(as, ans), f.time), 1))
          << FLQ::toText(e.arrive) << " recorded " << as << "." << ans;
      EXPECT_EQ(e.depart, e.arrive);
      EXPECT_TRUE(near(e.confidence, confidence)) << e.confidence << " recorded " << confidence;
      ++stops;
    }
  }
  EXPECT_GT(stops, 1000u);
}

}  // namespace
}  // namespace etaFused::testing
