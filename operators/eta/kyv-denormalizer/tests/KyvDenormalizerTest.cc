// KyvRecordDenormalizer with its native class: which forecasts pair with which positions, what is
// counted unpaired, the final-marker rule over two inputs, and the 21 attributes of the output
// through the binary form that connections between elements carry.
#include <gtest/gtest.h>

#include "operators/eta/kyv-denormalizer/KyvDenormalizer.h"
#include "operators/eta/kyv-denormalizer/KyvRecordDenormalizer.h"
#include "platform/hosted/NativeByteBuffer.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace {

using com::orvik::qrl::pendar::lumo::main::DenormalizedForecast;
using com::orvik::qrl::pendar::lumo::main::EtaForecast;
using com::orvik::qrl::pendar::lumo::main::StopEta;
using FLQ::Punctuation;
using FLQ::testing::OperatorHarness;
using siriHandler::ProjectedActivityRow;

// Each case makes a fresh harness, so buffers, counters and final-marker state never carry over
// between cases; trace level "debug" makes every unpaired drop logged.
std::unique_ptr<OperatorHarness> denormalizer() {
  return OperatorHarness::of<KyvRecordDenormalizer>(
      {.name = "KyvRecordDenormalizer",
       .constants = {{"denormalizerTraceLevel", "debug"}},
       .inputs = 2,
       .outputs = 1});
}

// The forecast time is t seconds plus 500 ns, as in row(). A forecast and a row with the same t
// and journey pair, because both the seconds and the nanoseconds must match. The two eta entries
// differ only in seq (1 and 2).
EtaForecast forecast(const std::string& vehicle, FLQ::int64 t, const std::string& journey = "J1") {
  EtaForecast f;
  f.datedVehicleJourneyRef = FLQ::ustring(journey);
  f.dataFrameRef = "2026-12-14";
  f.vehicle = FLQ::ustring(vehicle);
  f.offset = 512.5;
  f.time = FLQ::timestamp(t, 500);
  f.forecastTime = FLQ::timestamp(t + 2, 0);
  StopEta e;
  e.stop = "S<1>";
  e.seq = 1;
  e.arrive = FLQ::timestamp(t + 60, 0);
  e.depart = e.arrive;
  e.confidence = 0.75;
  f.eta = {e, e};
  f.eta[1].seq = 2;
  return f;
}

ProjectedActivityRow row(const std::string& vehicle, FLQ::int64 t,
                         const std::string& journey = "J1") {
  // Every row attribute is set to a distinct value, so the attribute test can tell the row's
  // fields apart from the forecast's in the output.
  ProjectedActivityRow r;
  r.datedVehicleJourneyRef = FLQ::ustring(journey);
  r.dataFrameRef = "2026-12-14";
  r.vehicle = FLQ::ustring(vehicle);
  r.recordTime = FLQ::timestamp(t, 500);
  r.rawLongitude = 18.1;
  r.rawLatitude = 59.3;
  r.projectedLongitude = 18.2;
  r.projectedLatitude = 59.4;
  r.projectedOffset = 510.0;
  r.distance = 3.5;
  r.atStop = "false";
  r.speed = 7.25;
  r.onRoute = "true";
  r.delay = "PT1M";
  r.validFlag = "valid";
  r.timeOffset = "2026-12-14T10:00:00+01:00";
  r.nearestStopID = "S1";
  return r;
}

struct Item {
  char kind;  // 'f' forecast (port 0), 'r' row (port 1)
  std::string vehicle;
  FLQ::int64 time;
  std::string journey = "J1";
};

TEST(KyvDenormalizerTest, PairsByJourneyVehicleAndPositionTime) {
  struct Case {
    std::string name;
    std::vector<Item> input;
    int paired, unpaired_forecasts, unpaired_rows;
  };
  // One epoch second shared by all cases; only the offsets from it decide pairing.
  const FLQ::int64 t = 1765706400;
  // In "no partner", the forecast at t and the row at t+10 never match, so each waits until the
  // final markers and is then counted unpaired. In "aged out", the row at t+301 puts the vehicle's
  // newest time 301 s past the forecast's, beyond kPairWindowSeconds (300), so the forecast leaves
  // before the row at t arrives: expected 0 paired, 1 forecast and 2 rows unpaired.
  const std::vector<Case> cases = {
      {"forecast first", {{'f', "bus1", t}, {'r', "bus1", t}}, 1, 0, 0},
      {"row first", {{'r', "bus1", t}, {'f', "bus1", t}}, 1, 0, 0},
      {"other vehicle", {{'r', "bus1", t}, {'f', "bus2", t}}, 0, 1, 1},
      {"other journey", {{'r', "bus1", t, "J1"}, {'f', "bus1", t, "J2"}}, 0, 1, 1},
      {"no partner", {{'f', "bus1", t}, {'r', "bus1", t + 10}}, 0, 1, 1},
      {"rows around the forecast's",
       {{'r', "bus1", t - 10}, {'r', "bus1", t}, {'r', "bus1", t + 10}, {'f', "bus1", t}},
       1,
       0,
       2},
      {"aged out of the window",
       {{'f', "bus1", t},
        {'r', "bus1", t + KyvDenormalizer::kPairWindowSeconds + 1},
        {'r', "bus1", t}},
       0,
       1,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = denormalizer();
    for (const Item& i : c.input) {
      if (i.kind == 'f') {
        h->push(forecast(i.vehicle, i.time, i.journey), 0);
      } else {
        h->push(row(i.vehicle, i.time, i.journey), 1);
      }
    }
    // Both final markers are needed: an entry still waiting for a partner is only counted unpaired
    // once the other port is final, so without them the counters would miss it.
    h->push(Punctuation::FinalMarker, 0);
    h->push(Punctuation::FinalMarker, 1);
    const auto out = h->tuples<DenormalizedForecast>(0);
    EXPECT_EQ(static_cast<int>(out.size()), c.paired);
    EXPECT_EQ(h->metric("nPaired"), c.paired);
    EXPECT_EQ(h->metric("nUnpairedForecasts"), c.unpaired_forecasts);
    EXPECT_EQ(h->metric("nUnpairedRows"), c.unpaired_rows);
    // A pair's row time always equals its forecast time under the pairing rule.
    for (const auto& d : out) EXPECT_EQ(d.recordTime, d.time);
  }
}

TEST(KyvDenormalizerTest, OneFinalMarkerOnceBothInputsAreFinal) {
  struct Case {
    std::string name;
    std::vector<std::pair<Punctuation, FLQ::uint32>> input;
    std::size_t finals;
  };
  const auto F = Punctuation::FinalMarker;
  const auto W = Punctuation::WindowMarker;
  // "repeats" checks that extra markers after both ports are final add no second output marker;
  // "port 0 alone" checks that one final input is not enough.
  const std::vector<Case> cases = {
      {"port 0 alone", {{F, 0}}, 0},
      {"port 0 then 1", {{F, 0}, {F, 1}}, 1},
      {"port 1 then 0", {{F, 1}, {F, 0}}, 1},
      {"repeats", {{F, 0}, {F, 0}, {F, 1}, {F, 1}, {F, 0}}, 1},
      {"window markers", {{W, 0}, {W, 1}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = denormalizer();
    // Only punctuation is pushed here, no tuples, so the output holds nothing but markers.
    for (const auto& [p, port] : c.input) h->push(p, port);
    EXPECT_EQ(h->punctuations(0), std::vector<Punctuation>(c.finals, F));
  }
}

// The record a connection carries to the database sink keeps its 21 attributes in order.
TEST(KyvDenormalizerTest, TwentyOneAttributesThroughTheBinaryForm) {
  auto h = denormalizer();
  // The row comes first, so the forecast finds it waiting and pairs at once without needing the
  // final markers.
  h->push(row("bus1", 1765706400), 1);
  h->push(forecast("bus1", 1765706400), 0);
  const auto out = h->tuples<DenormalizedForecast>(0);
  ASSERT_EQ(out.size(), 1u);
  // Writes the output record to the binary form and reads it back; equals() checks that every
  // attribute survives the round trip.
  const auto back = FLQ::JNI::NativeByteBuffer::of(out[0]).read();
  EXPECT_TRUE(back->equals(out[0]));
  const std::vector<std::string> names = {"datedVehicleJourneyRef",
                                          "dataFrameRef",
                                          "vehicle",
                                          "offset",
                                          "time",
                                          "forecastTime",
                                          "eta",
                                          "recordTime",
                                          "rawLongitude",
                                          "rawLatitude",
                                          "projectedLongitude",
                                          "projectedLatitude",
                                          "projectedOffset",
                                          "distance",
                                          "atStop",
                                          "speed",
                                          "onRoute",
                                          "delay",
                                          "validFlag",
                                          "timeOffset",
                                          "nearestStopID"};
  const auto& d = back->as<DenormalizedForecast>();
  EXPECT_EQ(back->getDescriptor().getNumberOfAttributes(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Attribute order is fixed: the seven forecast attributes first, then the fourteen row
    // attributes starting at recordTime.
    EXPECT_EQ(back->getDescriptor().getAttributeIndex(names[i]), static_cast<int>(i));
  }
  const EtaForecast f = forecast("bus1", 1765706400);
  const ProjectedActivityRow r = row("bus1", 1765706400);
  // Values from both sides come through: eta, forecastTime and offset from the forecast, the rest
  // from the row.
  EXPECT_EQ(d.eta, f.eta);
  EXPECT_EQ(d.forecastTime, f.forecastTime);
  EXPECT_EQ(d.offset, f.offset);
  EXPECT_EQ(d.projectedOffset, r.projectedOffset);
  EXPECT_EQ(d.timeOffset, r.timeOffset);
  EXPECT_EQ(d.nearestStopID, r.nearestStopID);
  EXPECT_EQ(d.speed, r.speed);
}

TEST(KyvDenormalizerTest, ParameterTableAndSetUp) {
  auto h = denormalizer();
  // The cast holds because the harness was built with KyvRecordDenormalizer.
  auto& op = static_cast<KyvRecordDenormalizer&>(h->op());
  // The three vmArg entries come from kDatabaseVmArgs. Entries appear in the order they were added
  // to the table.
  EXPECT_EQ(op.getParameters().toText(),
            "className=\"com.orvik.qrl.pendar.lumo.windowing.KyvDenormalizer\", "
            "vmArg=\"-Xms256m\", vmArg=\"-Xmx4096m\", "
            "vmArg=\"-XX:CompileCommand=exclude,com/orvik/kyv/util/ISO8601Format.format\", "
            "classLibrary=\"../../../../lumo_util/impl/lib/lumo_util.jar\", "
            "classLibrary=\"../../../../lumo_util/impl/lib/kyv.jar\", trace_level=\"debug\"");
  const auto& setup = op.getSetup().entries();
  // Ten entries: [kind], className, three vmArg, two classLibrary and trace_level fill indices 0
  // to 7; the two input-port logic entries follow at 8 and 9.
  ASSERT_EQ(setup.size(), 10u);
  EXPECT_EQ(setup.front().name, "[kind]");
  EXPECT_EQ(setup[8].name, "[inputPortLogic].0");
  EXPECT_EQ(setup[9].name, "[inputPortLogic].1");
}

}  // namespace
