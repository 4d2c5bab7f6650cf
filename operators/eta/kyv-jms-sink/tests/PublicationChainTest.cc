// The publication chain in one process: KyvRecordDenormalizer → KyvDBSink on SQLite →
// KyvXMLJMSSink to a throwaway broker, each with its settings from app/lumo.yaml. Forecasts carry
// float64 values and a list of stop tuples, which notification files do not carry, so the chain
// is fed here by hand rather than by a `lumo run` description.
#include <gtest/gtest.h>
#include <soci/soci.h>
#include <yaml-cpp/yaml.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "operators/eta/kyv-db-sink/KyvDBSink.h"
#include "operators/eta/kyv-denormalizer/KyvRecordDenormalizer.h"
#include "operators/eta/kyv-jms-sink/KyvXMLJMSSink.h"
#include "operators/eta/records/DenormalizedForecast.h"
#include "operators/eta/records/EtaRecords.h"
#include "operators/eta/records/RoutingMessage.h"
#include "operators/vehicle/projection-records/ProjectedRows.h"
#include "platform/database/ConnectionPool.h"
#include "platform/database/testing/Backends.h"
#include "platform/messaging/testing/BrokerTest.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace {

using com::orvik::qrl::pendar::lumo::main::DenormalizedForecast;
using com::orvik::qrl::pendar::lumo::main::EtaForecast;
using com::orvik::qrl::pendar::lumo::main::RoutingMessage;
using com::orvik::qrl::pendar::lumo::main::StopEta;
using FLQ::Punctuation;
using FLQ::testing::HarnessOptions;
using FLQ::testing::OperatorHarness;
using lumo::messaging::testing::ActiveMqBroker;
using lumo::messaging::testing::BrokerTest;
using siriHandler::ProjectedActivityRow;

// The JMS sink finds the broker password only through the environment variable of this name, which
// jms.yaml names as passwordEnv, so the password itself is never written into the file.
constexpr const char* kPasswordVariable = "LUMO_TEST_KYV_BROKER_PASSWORD";
// Base position time in seconds. Paired vehicle i gets kStart + 10 * i, and the unpaired forecast
// reuses kStart.
constexpr FLQ::int64 kStart = 1765706400;

// The constants and port counts of operator `name` in processing element `element` of
// app/lumo.yaml, on a harness whose data directory is `dir`.
HarnessOptions fromApplication(const std::string& element, const std::string& name,
                               const std::string& dir) {
  // Walks processingElements and then their operators, and returns the options of the first
  // operator whose element and name both match.
  const YAML::Node app = YAML::LoadFile(std::string(LUMO_SOURCE_DIR) + "/app/lumo.yaml");
  for (const auto& pe : app["processingElements"]) {
    if (pe["name"].as<std::string>() != element) continue;
    for (const auto& op : pe["operators"]) {
      if (op["name"].as<std::string>() != name) continue;
      // The data directory is the test's temporary directory, so each operator can find the
      // jms.yaml written there in SetUp.
      HarnessOptions o{.name = name, .dataDirectory = dir};
      // Own entries first: they win over those merged in with "<<" (the database's mapping).
      for (const auto& c : op["constants"]) {
        // The "<<" key is skipped here and the operator's own entries are assigned first. The
        // merged loop below then uses emplace, which leaves an existing key untouched. For
        // example, an own dbBackend survives a dbBackend from the merged mapping.
        if (c.first.as<std::string>() != "<<") {
          o.constants[c.first.as<std::string>()] = c.second.as<std::string>();
        }
      }
      // An operator without a "<<" entry yields a null node, so this block is skipped.
      if (const YAML::Node merged = op["constants"]["<<"]) {
        for (const auto& c : merged) {
          o.constants.emplace(c.first.as<std::string>(), c.second.as<std::string>());
        }
      }
      // An operator that lists no port counts gets one input and no outputs.
      o.inputs = op["inputs"] ? op["inputs"].as<FLQ::uint32>() : 1;
      o.outputs = op["outputs"] ? op["outputs"].as<FLQ::uint32>() : 0;
      return o;
    }
  }
  // Records a non-fatal failure and returns default options, so the test goes on with an empty
  // name and no constants.
  ADD_FAILURE() << name << " not found in app/lumo.yaml";
  return {};
}

// Builds a forecast with two stops, seq 1 and 2, arriving at t + 60 and t + 120. Its forecastTime
// is t + 2.
EtaForecast forecast(const std::string& vehicle, FLQ::int64 t) {
  EtaForecast f;
  f.datedVehicleJourneyRef = FLQ::ustring("J-" + vehicle);
  f.dataFrameRef = "2026-12-14";
  f.vehicle = FLQ::ustring(vehicle);
  f.offset = 812.5;
  f.time = FLQ::timestamp(t, 0);
  f.forecastTime = FLQ::timestamp(t + 2, 0);
  for (int s = 1; s <= 2; ++s) {
    StopEta e;
    e.stop = FLQ::ustring("S<" + std::to_string(s) + ">");  // escaped in the XML text
    e.seq = s;
    e.arrive = FLQ::timestamp(t + 60 * s, 0);
    e.depart = e.arrive;
    e.confidence = 0.8;
    f.eta.push_back(e);
  }
  return f;
}

// Gives the row the same journey references and vehicle as forecast(vehicle, t), and a recordTime
// equal to the forecast's time. The denormaliser pairs the two on these values.
ProjectedActivityRow row(const std::string& vehicle, FLQ::int64 t) {
  ProjectedActivityRow r;
  r.datedVehicleJourneyRef = FLQ::ustring("J-" + vehicle);
  r.dataFrameRef = "2026-12-14";
  r.vehicle = FLQ::ustring(vehicle);
  r.recordTime = FLQ::timestamp(t, 0);
  r.rawLongitude = 8.54;
  r.rawLatitude = 47.37;
  r.projectedLongitude = 8.541;
  r.projectedLatitude = 47.371;
  r.projectedOffset = 810.0;
  r.distance = 4.5;
  r.atStop = "N";
  r.speed = 6.5;
  r.onRoute = "on";
  r.delay = "PT30S";
  r.validFlag = "valid";
  r.timeOffset = "2026-12-14T11:00:00+01:00";
  r.nearestStopID = "S1";
  return r;
}

// The trace flag decides which scale the level is read on: trace records count as errors at
// T_ERROR, log records at L_ERROR.
bool isError(const FLQ::LogRecord& r) {
  return r.trace ? r.level == FLQ::T_ERROR : r.level == FLQ::L_ERROR;
}

class PublicationChainTest : public BrokerTest {
 protected:
  // Stops SetUp at once if the base fixture failed to start the broker, because the port written
  // below would be meaningless.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(BrokerTest::SetUp());
    ::setenv(kPasswordVariable, ActiveMqBroker::kPassword, 1);
    // The access "routing" sends to the destination lumo.kyv.chain with the property source=lumo.
    // The test later expects that property on every message received.
    std::ofstream(dir_.path() + "/jms.yaml")
        << "connections:\n"
        << "  kyv:\n"
        << "    host: 127.0.0.1\n"
        << "    port: " << broker_->stompPort() << "\n"
        << "    login: " << ActiveMqBroker::kUser << "\n"
        << "    passwordEnv: " << kPasswordVariable << "\n"
        << "    timeouts: {connectMs: 10000, shutdownGraceMs: 2000}\n"
        << "accesses:\n"
        << "  routing: {name: lumo.kyv.chain, properties: {source: lumo}}\n";
  }

  // Holds both the SQLite database file and jms.yaml for the whole test.
  lumo::database::testing::TempDir dir_;
};

// Three of four forecasts rest on a projected row: three rows stored, three messages received with
// the stored texts, and nothing logged as an error along the way.
TEST_F(PublicationChainTest, EveryPairedForecastIsStoredOnceAndPublishedOnceAsStored) {
  // The pool creates the tables before the sink opens the same file.
  lumo::database::ConnectionPool pool(
      lumo::database::testing::testSource("sqlite", dir_, ""), 1);
  // The consumer is created before anything is published, so it can receive every message the
  // chain sends.
  auto consumer = probe("lumo.kyv.chain", 0, 5000);
  ASSERT_NE(consumer, nullptr);

  auto denormalizer = OperatorHarness::of<KyvRecordDenormalizer>(
      fromApplication("kyv-denormalizer", "KyvRecordDenormalizer", dir_.path()));
  auto store_options = fromApplication("kyv-db-sink", "KyvDBSink", dir_.path());
  // Checks that the store uses the SQLite backend, so it writes into the same file the pool
  // created and later queries.
  ASSERT_EQ(store_options.constants.at("dbBackend"), "sqlite");
  auto store = OperatorHarness::of<KyvDBSink>(store_options);
  auto publisher = OperatorHarness::of<KyvXMLJMSSink>(
      fromApplication("kyv-jms-sink", "KyvXMLJMSSink", dir_.path()));

  const std::vector<std::string> paired = {"bus-1", "bus-2", "bus-3"};
  for (std::size_t i = 0; i < paired.size(); ++i) {
    // The three paired vehicles get the times kStart, kStart + 10 and kStart + 20.
    const FLQ::int64 t = kStart + 10 * static_cast<FLQ::int64>(i);
    // Each projected row enters port 1 before its forecast enters port 0.
    denormalizer->push(row(paired[i], t), 1);
    denormalizer->push(forecast(paired[i], t), 0);
  }
  denormalizer->push(forecast("bus-4", kStart), 0);  // no row at its position time
  // Final markers on both input ports close them, so the denormaliser has handled every tuple
  // before its output is read.
  denormalizer->push(Punctuation::FinalMarker, 0);
  denormalizer->push(Punctuation::FinalMarker, 1);
  const auto denormalized = denormalizer->tuples<DenormalizedForecast>(0);
  ASSERT_EQ(denormalized.size(), paired.size()) << denormalizer->describe(0);
  // bus-4's forecast finds no row, so it is counted as unpaired and does not appear among the
  // three outputs.
  EXPECT_EQ(denormalizer->metric("nUnpairedForecasts"), 1);

  store->startThreads();
  for (const auto& d : denormalized) store->push(d);
  store->push(Punctuation::FinalMarker);
  // Waits up to the given limit for the final punctuation on the store's output. Only after it
  // arrives are the routing messages read.
  ASSERT_TRUE(store->waitForPunctuations(1, 30)) << store->describe(0);
  const auto messages = store->tuples<RoutingMessage>(0);
  store->stopThreads();

  publisher->startThreads();
  // The routing messages the store emitted are the only input of the publisher.
  for (const auto& m : messages) publisher->push(m);
  publisher->push(Punctuation::FinalMarker);
  // Collects what the consumer received. The publisher's threads are stopped only after that.
  const auto received = consumer->finish();
  publisher->stopThreads();

  auto s = pool.acquire();
  int forecasts = 0;
  *s << "SELECT COUNT(*) FROM kyv_forecast", soci::into(forecasts);
  EXPECT_EQ(forecasts, static_cast<int>(paired.size()));
  std::vector<std::string> stored(paired.size());
  soci::rowset<std::string> texts =
      (s->prepare << "SELECT r.routingmessage FROM kyv_routing_message r"
                     " JOIN kyv_forecast f ON f.id = r.forecastref ORDER BY f.vehicle");
  // Replaces the pre-sized contents with the query's rows. The size check below catches any
  // missing row.
  stored.assign(texts.begin(), texts.end());
  ASSERT_EQ(stored.size(), paired.size());
  for (std::size_t i = 0; i < paired.size(); ++i) {
    EXPECT_NE(stored[i].find("vehicle=\"" + paired[i] + "\""), std::string::npos) << stored[i];
  }

  // Checks the count first, because the multiset comparison below would hide which side has more
  // messages.
  ASSERT_EQ(received.size(), stored.size()) << consumer->errors();
  // A multiset ignores arrival order but keeps duplicates. A message published twice therefore
  // still fails the comparison.
  std::multiset<std::string> bodies;
  for (const auto& m : received) {
    EXPECT_EQ(m.kind, "TextMessage");
    EXPECT_EQ(m.properties.at("source"), "lumo");
    bodies.insert(m.body);
  }
  EXPECT_EQ(bodies, std::multiset<std::string>(stored.begin(), stored.end()));
  EXPECT_EQ(publisher->metric("nMessagesSent"), static_cast<FLQ::int64>(stored.size()));
  EXPECT_EQ(publisher->metric("nMessagesLost"), 0);

  // Checks every log record of all three operators: none may be an error, and none may contain the
  // broker password.
  for (const auto* h : {denormalizer.get(), store.get(), publisher.get()}) {
    for (const auto& r : h->logRecords()) {
      EXPECT_FALSE(isError(r)) << r.aspect << ": " << r.text;
      EXPECT_EQ(r.text.find(ActiveMqBroker::kPassword), std::string::npos) << r.text;
    }
  }
}

}  // namespace
