// The three forms of a generated journey shape agree: the stop list's offsets, the physical shape's
// geometry and the milestones.
#include <gtest/gtest.h>

#include <string>

#include "lib/logging/tests/LogCapture.h"
#include "operators/shape/shape-functions/JourneyShapeResolution.h"
#include "operators/shape/shape-functions/MileStones.h"
#include "operators/shape/shape-functions/PhysicalShape.h"
#include "operators/shape/shape-functions/testing/NetworkGenerator.h"
#include "platform/geodesy-binding/GeodesyBinding.h"
#include "tools/siri-feed/SyntheticFleet.h"

namespace com::orvik::qrl::pendar::lumo::main {
namespace {

using testing::NetworkOptions;
using testing::StopPlacement;
using testing::SyntheticNetwork;

// Filled by projecting a stop onto the packed shape; only distance from the shape and offset along
// it are checked.
struct Projection {
  double distance, offset, latitude, longitude;
  FLQ::uint32 seqnum;
};

class ShapeFormsAgreeTest : public ZWLogger::testing::LogCapture {};

TEST_F(ShapeFormsAgreeTest, StopOffsetsLieOnThePhysicalShape) {
  NetworkOptions on_vertex;
  on_vertex.stops_per_pattern = 40;
  on_vertex.vertices_per_pattern = 400;
  on_vertex.alternative_links = 1;
  // Both options have 40 stops over 400 vertices and one alternative link, differing only in where
  // stops sit. The fleet case uses the on-vertex options on two lines.
  NetworkOptions inside = on_vertex;
  inside.placement = StopPlacement::kInsideLink;
  ::lumo::tools::FleetOptions fleet_options;
  fleet_options.lines = 2;
  const ::lumo::tools::SyntheticFleet fleet(fleet_options);
  struct Case {
    std::string name;
    SyntheticNetwork net;
  };
  const Case cases[] = {
      {"city, stops on vertices", SyntheticNetwork::city(2, on_vertex)},
      {"city, stops inside route links", SyntheticNetwork::city(2, inside)},
      {"siri-feed lines", SyntheticNetwork::onFleet(fleet, fleet_options, on_vertex)},
  };
  for (const Case& c : cases) {
    for (std::size_t k = 0; k < c.net.patterns().size(); ++k) {
      SCOPED_TRACE(c.name + ", pattern " + std::to_string(k));
      const auto& p = c.net.patterns()[k];
      const SpatialCache& cache = c.net.cache();
      LogicalJourneyShape logical;
      FLQ::list<StopOnShape> stops;
      FLQ::int32 pos = -1;
      // Journey DVJ of pattern k must resolve to that pattern's journey shape, as id 1, with pos 0
      // and one stop-list entry per stop.
      ASSERT_TRUE(GetJourneyShape4PTT(c.net.journey(k, "DVJ"), cache, logical, stops, pos));
      EXPECT_EQ(logical.journeyShapeRef, p.journeyShapeRef);
      EXPECT_EQ(logical.journeyShapeInJourneyPattern_ID, 1);
      EXPECT_EQ(pos, 0);
      ASSERT_EQ(stops.size(), 40u);

      JourneyShape shape;
      // The physical shape is built from the same journey shape ref the stop list came from, so
      // the two describe one path.
      ASSERT_TRUE(GetPhysicalJourneyShape(p.journeyPatternRef, 1, 0, logical.journeyShapeRef,
                                          cache, shape));
      for (std::size_t s = 0; s < stops.size(); ++s) {
        SCOPED_TRACE(stops[s].stopRef.toUTF8());
        EXPECT_NEAR(stops[s].offset, p.stopOffsets_m[s], 1e-6);
        Projection at{};
        // Each stop must lie within 5 cm of the physical shape, and its projected offset within
        // 0.5 m of the stop list's offset. So both forms measure length along the path alike.
        GIS::projPointToShapeVincentyOffset(shape.shape, stops[s].latitude, stops[s].longitude,
                                            at);
        EXPECT_LT(at.distance, 0.05);
        EXPECT_NEAR(stops[s].offset, at.offset, 0.5);
      }
      FLQ::list<MileStoneOffset> milestones;
      // The milestones from this stop list must end at the last stop's offset, with the last
      // sequence number equal to their count.
      GetMileStoneOffsetList(stops, 6, milestones);
      ASSERT_GE(milestones.size(), 2u);
      EXPECT_EQ(milestones.back().offset, stops.back().offset);
      EXPECT_EQ(milestones.back().seq, static_cast<FLQ::int16>(milestones.size()));
    }
  }
  EXPECT_TRUE(texts().empty());
}

}  // namespace
}  // namespace com::orvik::qrl::pendar::lumo::main
