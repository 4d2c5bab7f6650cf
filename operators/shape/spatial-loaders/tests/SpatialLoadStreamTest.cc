// The spatial loads end to end under the application host: a generated city written into SQLite,
// the seven sources and the four groupers wired as in shape-builder, and a stand-in for the shape
// constructor's inputs 0 to 6 that keeps what arrives. Every record equals what the generator
// made, and each of the seven streams carries exactly one window marker. With one table missing
// the application stops and names the source instead of leaving the consumer waiting. The
// deployed description wires them the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "operators/shape/shape-functions/testing/NetworkGenerator.h"
#include "operators/shape/spatial-loaders/testing/SpatialLoadWiring.h"
#include "platform/database/ConnectionPool.h"
#include "platform/database/testing/Backends.h"
#include "platform/runtime/AppDescription.h"
#include "platform/runtime/Application.h"
#include "platform/runtime/Log.h"
#include "records/SpatialRecords.h"
#include "tools/synthetic-city/network/SpatialTables.h"

namespace shapeConstructor::spatialLoader {
namespace {

namespace rec = com::orvik::qrl::pendar::lumo::main;
namespace dbt = lumo::database::testing;

// What reached each input port: records as text, sorted (the loads order by key in the database's
// collation, the generator by number), and the window markers.
struct Arrivals {
  std::mutex mutex;
  std::map<FLQ::uint32, std::vector<std::string>> records;
  std::map<FLQ::uint32, int> window_markers;
};
Arrivals& arrivals() {
  static Arrivals a;
  return a;
}

class LoadCollector : public FLQ::Operator {
 public:
  explicit LoadCollector(FLQ::OperatorContext& c) : Operator(c) {}
  void process(const FLQ::Tuple& tuple, FLQ::uint32 port) override {
    std::lock_guard lock(arrivals().mutex);
    arrivals().records[port].push_back(tuple.toString());
  }
  void process(const FLQ::Punctuation& punct, FLQ::uint32 port) override {
    std::lock_guard lock(arrivals().mutex);
    if (punct == FLQ::Punctuation::WindowMarker) ++arrivals().window_markers[port];
  }
  using Operator::process;
};
FLQ_REGISTER_OPERATOR("test::LoadCollector", LoadCollector);

template <class T>
std::vector<std::string> texts(const std::vector<T>& records) {
  std::vector<std::string> out;
  for (const T& r : records) out.push_back(r.toString());
  std::sort(out.begin(), out.end());
  return out;
}

FLQ::AppDescription description(const std::string& data_directory) {
  FLQ::AppDescription d;
  d.data_directory = data_directory;
  d.log_level = 0;
  FLQ::ProcessingElementDescription pe;
  pe.name = "shape-builder";
  pe.operators.push_back(
      {.name = "collector", .kind = "test::LoadCollector", .inputs = 7, .outputs = 0});
  for (FLQ::uint32 port = 0; port < 7; ++port) {
    testing::addSpatialLoad(d, pe, testing::kSpatialLoads[port],
                            {{"dbHost", "localhost"},
                             {"dbPort", "0"},
                             {"dbName", "lumo"},
                             {"dbSchema", "lumo"},
                             {"dbUser", ""},
                             {"dbPassword", ""},
                             {"dbPoolMaxSize", "1"}},
                            "collector", port);
  }
  d.processing_elements.push_back(pe);
  return d;
}

class SpatialLoadStream : public ::testing::Test {
 protected:
  using Network = rec::testing::SyntheticNetwork;
  static Network city() {
    rec::testing::NetworkOptions options;
    options.stops_per_pattern = 6;
    options.vertices_per_pattern = 15;
    options.placement = rec::testing::StopPlacement::kInsideLink;
    options.alternative_links = 1;
    return Network::city(12, options);
  }
  void writeCity(const Network& network) {
    lumo::database::ConnectionPool pool(dbt::testSource("sqlite", dir_, "lumo"), 1);
    auto s = pool.acquire();
    lumo::tools::writeSpatialTables(s.connection(), network);
    lumo::tools::writeJourneyShapes(s.connection(), network, 1797228000);
  }
  void SetUp() override {
    std::lock_guard lock(arrivals().mutex);
    arrivals().records.clear();
    arrivals().window_markers.clear();
  }
  dbt::TempDir dir_;
};

TEST_F(SpatialLoadStream, EveryLoadArrivesWholeWithOneMarker) {
  const Network network = city();
  writeCity(network);
  FLQ::Application app(description(dir_.path()));
  ASSERT_TRUE(app.run());

  // Shapes are stored under their journeyShapeRef (SpatialTables.h).
  std::vector<rec::JourneyPatternShapeList> shapes = network.journeyPatternShapeLists();
  for (auto& list : shapes) {
    for (auto& item : list.journeyShapes) item.id = item.journeyShapeRef;
  }
  const std::vector<std::string> expected[7] = {texts(network.stopLinkRows()),
                                                texts(network.stopLinkRouteLinkLists()),
                                                texts(network.assignedStopLinkLists()),
                                                texts(network.pointRows()),
                                                texts(network.busStopRows()),
                                                texts(shapes),
                                                texts(network.journeyShapeStopLinkLists())};
  std::lock_guard lock(arrivals().mutex);
  for (FLQ::uint32 port = 0; port < 7; ++port) {
    SCOPED_TRACE("input " + std::to_string(port));
    auto got = arrivals().records[port];
    std::sort(got.begin(), got.end());
    EXPECT_FALSE(expected[port].empty());
    EXPECT_EQ(got, expected[port]);
    EXPECT_EQ(arrivals().window_markers[port], 1);
  }
}

TEST_F(SpatialLoadStream, AMissingTableStopsTheApplicationNamingItsSource) {
  writeCity(city());
  {
    lumo::database::ConnectionPool pool(dbt::testSource("sqlite", dir_, "lumo"), 1);
    *pool.acquire() << "DROP TABLE journey_pattern_stop_link";
  }
  std::vector<std::string> errors;
  auto previous = FLQ::setLogHandler([&errors](const FLQ::LogRecord& r) {
    if (r.level == FLQ::L_ERROR) errors.push_back(r.text);
  });
  FLQ::Application app(description(dir_.path()));
  const bool ran = app.run();
  FLQ::setLogHandler(previous);
  EXPECT_FALSE(ran);
  bool named = false;
  for (const std::string& e : errors) {
    named =
        named || (e.find("shapeConstructor::spatialLoader::JourneyPatternAssignedStopLinkDetail") !=
                      std::string::npos &&
                  e.find("no such table: journey_pattern_stop_link") != std::string::npos);
  }
  EXPECT_TRUE(named);
  std::lock_guard lock(arrivals().mutex);
  EXPECT_EQ(arrivals().window_markers[2], 0);
}

// app/lumo.yaml deploys the seven loads as the wiring here does: each source under its name, of
// its kind, on its data-access method, through its grouper into its input of the shape constructor.
TEST(DeployedSpatialLoads, AreWiredAsHere) {
  const FLQ::AppDescription deployed = FLQ::loadAppDescription(LUMO_APP_DESCRIPTION);
  std::map<std::string, const FLQ::OperatorDescription*> operators;
  for (const auto& pe : deployed.processing_elements) {
    for (const auto& op : pe.operators) operators[op.name] = &op;
  }
  FLQ::AppDescription wired;
  FLQ::ProcessingElementDescription pe;
  for (FLQ::uint32 port = 0; port < 7; ++port) {
    testing::addSpatialLoad(wired, pe, testing::kSpatialLoads[port], {},
                            "shapeConstructor::handler", port);
  }
  for (const FLQ::OperatorDescription& op : pe.operators) {
    SCOPED_TRACE(op.name);
    const auto found = operators.find(op.name);
    ASSERT_NE(found, operators.end()) << "not deployed";
    EXPECT_EQ(found->second->kind, op.kind);
    for (const char* setting : {"dbDaoClass", "dbDaoMethod", "initialCollection"}) {
      const auto want = op.constants.find(setting);
      if (want == op.constants.end()) continue;
      const auto got = found->second->constants.find(setting);
      ASSERT_NE(got, found->second->constants.end()) << setting;
      EXPECT_EQ(got->second, want->second) << setting;
    }
  }
  for (const FLQ::StreamDescription& s : wired.streams) {
    const bool deployed_too =
        std::any_of(deployed.streams.begin(), deployed.streams.end(), [&](const auto& d) {
          return d.from.op == s.from.op && d.from.port == s.from.port && d.to.op == s.to.op &&
                 d.to.port == s.to.port;
        });
    EXPECT_TRUE(deployed_too) << s.from.op << " -> " << s.to.op << "." << s.to.port;
  }
}

}  // namespace
}  // namespace shapeConstructor::spatialLoader
