// Shapes and stop lists of the measured-record operator: the version rules of a pattern's entry,
// the point-count rule and the vertex words of a packed shape.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "operators/eta/eta-measured/EtaMeasuredRecord.h"
#include "operators/eta/eta-measured/ShapeVertex.h"
#include "operators/eta/eta-measured/tests/LineFixture.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace etaFused {
namespace {

using FLQ::testing::OperatorHarness;
using testing::lineShape;
using testing::shapeRecord;
using testing::stopList;

// Builds a harness with three inputs: port 0 takes stop lists, port 1 takes shapes and port 2
// takes positions. maxPositionLeadSeconds is left unset; ParametersInOrder shows it taking 300.
std::unique_ptr<OperatorHarness> makeOperator() {
  return OperatorHarness::of<EtaMeasuredRecord>(
      {.name = "etaFused::EtaMeasuredRecord",
       .constants = {{"methodId", "1"}, {"expire", "600"}},
       .inputs = 3});
}

// Uses at(), so a pattern with no entry throws std::out_of_range instead of passing silently. The
// cast relies on the harness holding an EtaMeasuredRecord.
const journey_pattern_t& entryOf(OperatorHarness& h, const std::string& pattern) {
  const auto& patterns = static_cast<EtaMeasuredRecord&>(h.op()).getJourneyPatterns();
  return patterns.at(FLQ::ustring(pattern));
}

TEST(MeasuredShapes, ParametersInOrder) {
  auto h = makeOperator();
  // The constants given appear in the order they are given, followed by the unset
  // maxPositionLeadSeconds with its value 300.
  EXPECT_EQ(h->op().getParameters().toText(), "methodId=1, expire=600, maxPositionLeadSeconds=300");
}

// One pattern's entry through a sequence of stop lists (port 0) and shapes (port 1).
TEST(MeasuredShapes, VersionRules) {
  // port, id and version describe the record pushed at this step. The remaining fields are the
  // checks made on the entry after the push.
  struct Step {
    const char* name;
    FLQ::uint32 port;
    FLQ::int64 id;
    FLQ::uint64 version;
    FLQ::int64 shapeId;  // the entry afterwards
    FLQ::uint64 shapeVersion;
    bool geometry;
    std::size_t stops;
  };
  // Each row starts from the state the row above left behind. For example, in row five the entry
  // holds shape 7 at version 100; stops of 8 at version 100 are not older, so the entry takes id
  // 8, its three stops and an empty geometry. The last rows expect a record with the entry's own
  // id to be taken even when its version is lower.
  const std::vector<Step> steps = {
      {"stops of 7 create the entry", 0, 7, 100, 7, 100, false, 2},
      {"shape of 7 completes it", 1, 7, 100, 7, 100, true, 2},
      {"stops of 8, older: ignored", 0, 8, 90, 7, 100, true, 2},
      {"shape of 8, older: ignored", 1, 8, 99, 7, 100, true, 2},
      {"stops of 8, equal version: adopted, geometry emptied", 0, 8, 100, 8, 100, false, 3},
      {"shape of 8 completes it", 1, 8, 120, 8, 120, true, 3},
      {"shape of 8, older: sets the version back", 1, 8, 110, 8, 110, true, 3},
      {"stops of 8, older still: taken", 0, 8, 50, 8, 50, true, 3},
      {"shape of 9, newer: adopted, stops emptied", 1, 9, 51, 9, 51, true, 0},
  };
  auto h = makeOperator();
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    if (s.port == 0) {
      // Id 8 gets a third stop, so the stops column shows which list the entry holds: 2 for id 7,
      // 3 for id 8.
      std::vector<std::pair<std::string, double>> stops = {{"A", 0}, {"B", 100}};
      if (s.id == 8) stops.push_back({"C", 200});
      h->push(stopList("P", s.id, s.version, stops), 0);
    } else {
      // Every shape is the same three-vertex line, so only the id and the version differ from step
      // to step.
      h->push(shapeRecord("P", s.id, s.version, lineShape(3, 100)), 1);
    }
    const journey_pattern_t& e = entryOf(*h, "P");
    EXPECT_EQ(e.shapeId, s.shapeId);
    EXPECT_EQ(e.shapeVersion, s.shapeVersion);
    // Only whether the geometry is empty is compared here, not its vertices.
    EXPECT_EQ(!e.geometry.empty(), s.geometry);
    EXPECT_EQ(e.offsets.size(), s.stops);
  }
}

TEST(MeasuredShapes, EitherOrderCompletesTheEntry) {
  for (bool stops_first : {true, false}) {
    SCOPED_TRACE(stops_first ? "stops first" : "shape first");
    auto h = makeOperator();
    // The versions are swapped between the two orders, so the second push always carries 200. The
    // entry must end at 200 either way.
    const auto stops = stopList("P", 7, stops_first ? 100 : 200, {{"A", 0}, {"B", 150}});
    const auto shape = shapeRecord("P", 7, stops_first ? 200 : 100, lineShape(3, 100));
    if (stops_first) {
      h->push(stops, 0);
      // A stop list alone leaves the entry incomplete until a shape arrives.
      EXPECT_FALSE(entryOf(*h, "P").isComplete());
      h->push(shape, 1);
    } else {
      h->push(shape, 1);
      EXPECT_FALSE(entryOf(*h, "P").isComplete());
      h->push(stops, 0);
    }
    const journey_pattern_t& e = entryOf(*h, "P");
    EXPECT_TRUE(e.isComplete());
    EXPECT_EQ(e.shapeVersion, 200u);
    EXPECT_EQ(e.geometry, shape.shape);
    ASSERT_EQ(e.offsets.size(), 2u);
    EXPECT_EQ(e.offsets[1].first, FLQ::ustring("B"));
    EXPECT_EQ(e.offsets[1].second, 150);
  }
}

TEST(MeasuredShapes, EmptyStopListIsStoredAndTraced) {
  // Raises tracing to debug so the two Add lines are logged. The old level goes back before any
  // expectation runs.
  const int level = FLQ::app_trace_level.exchange(FLQ::T_DEBUG);
  auto h = makeOperator();
  h->push(shapeRecord("P", 7, 100, lineShape(3, 100)), 1);
  // An empty stop list still creates stored state and a trace line, but the entry stays
  // incomplete.
  h->push(stopList("P", 7, 100, {}), 0);
  FLQ::app_trace_level = level;
  EXPECT_FALSE(entryOf(*h, "P").isComplete());
  EXPECT_TRUE(h->logged("Add journey shape shapeId=7, shapeVersionTime=100, journeyPattern=P"));
  EXPECT_TRUE(
      h->logged("Add stop list shapeId=7, shapeVersionTime=100, journeyPattern=P, numStops=0"));
}

TEST(MeasuredShapes, PointCountAndVertexWords) {
  struct Case {
    std::size_t words;
    FLQ::uint64 points;
  };
  // The checks expect 3 or 4 words to count as one point and 7 words as two.
  for (const Case& c : std::vector<Case>{{3, 1}, {4, 1}, {7, 2}}) {
    SCOPED_TRACE(c.words);
    EXPECT_EQ(GIS::shapeSize(FLQ::list<FLQ::uint32>(c.words, 0)), c.points);
  }
  // An empty list is refused outright with this exact message.
  const FLQ::list<FLQ::uint32> empty;
  try {
    GIS::shapeSize(empty);
    ADD_FAILURE() << "no exception";
  } catch (const FLQ::FLQRuntimeInvalidArgumentException& e) {
    EXPECT_STREQ(e.what(), "invalid Shape object");
  }

  // With seven words there are two points: index 0 reads words 11 and 12, and index 1 reads words
  // 15 and 16. Index 2 is past the end and throws with the index in its text.
  const FLQ::list<FLQ::uint32> seven = {10, 11, 12, 13, 14, 15, 16};
  FLQ::uint32 y = 0, x = 0;
  GIS_shapeYXAt(seven, 1, y, x);
  EXPECT_EQ(y, 15u);
  EXPECT_EQ(x, 16u);
  GIS_shapeYXAt(seven, 0, y, x);
  EXPECT_EQ(y, 11u);
  EXPECT_EQ(x, 12u);
  try {
    GIS_shapeYXAt(seven, 2, y, x);
    ADD_FAILURE() << "no exception";
  } catch (const FLQ::FLQRuntimeInvalidArgumentException& e) {
    EXPECT_STREQ(e.what(), "Shape sequence index out of bound 2");
  }
  // Even index 0 throws on an empty list.
  EXPECT_THROW(GIS_shapeYXAt(empty, 0, y, x), FLQ::FLQRuntimeInvalidArgumentException);
}

}  // namespace
}  // namespace etaFused
