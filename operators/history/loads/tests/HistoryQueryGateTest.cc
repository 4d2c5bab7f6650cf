// The gate of the initial load and the notice-to-key mapping of the notified update-id road.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "operators/history/loads/HistoryQueryGate.h"
#include "platform/runtime/testing/OperatorHarness.h"
#include "records/HistoryNoticeRecords.h"

namespace JourneyShapeHistory {
namespace {

using FLQ::testing::OperatorHarness;
namespace lumo = com::orvik::qrl::pendar::lumo::main;

// Both settings go in as text, so the tests can give a switch that is no boolean or an empty
// count.
std::unique_ptr<OperatorHarness> gate(const std::string& load, const std::string& iterations) {
  return OperatorHarness::of<historyDBLoader::HistoryQuery>(
      {.name = "JourneyShapeHistory::historyDBLoader::HistoryQuery",
       .constants = {{"loadSwitch", load},
                     {"logSource", "JourneyShapeHistory"},
                     {"logKey", "BQRZW0104I"},
                     {"outputPort", "0"},
                     {"triggerIterations", iterations}}});
}

TEST(HistoryQueryGate, PassesTriggersOnlyWhenTheLoadIsOnAndNoWindowMarker) {
  lumo::SampleIntervalTrigger t;
  t.sampleInterval = 4;
  auto open = gate("true", "1");
  open->push(t);
  open->push(FLQ::Punctuation::WindowMarker);
  // The window marker is not forwarded, so only the trigger appears in the output.
  EXPECT_EQ(open->describe(), "{sampleInterval=4}");
  EXPECT_TRUE(open->logged("BQRZW0104I"));

  // The run-count check applies only to a switched-on load, so 0 is accepted here, and nothing is
  // submitted or logged.
  auto closed = gate("false", "0");  // off: any trigger count will do
  closed->push(t);
  EXPECT_EQ(closed->describe(), "");
  EXPECT_TRUE(closed->logRecords().empty());
}

TEST(HistoryQueryGate, RefusesASwitchOrTriggerThatWouldStallTheAdapter) {
  // The cases are on with 0 runs, on with 2, a switch that is no boolean, and a count that is no
  // number.
  const std::pair<const char*, const char*> bad[] = {
      {"true", "0"}, {"true", "2"}, {"maybe", "1"}, {"true", ""}};
  for (const auto& [load, iterations] : bad) {
    SCOPED_TRACE(std::string(load) + "/" + iterations);
    try {
      gate(load, iterations);
      // Reached only if construction did not throw.
      ADD_FAILURE() << "accepted";
    } catch (const FLQ::FLQRuntimeOperatorException& e) {
      const std::string what = e.what();
      // The message must name the operator and at least one of the two settings.
      EXPECT_NE(what.find("HistoryQuery"), std::string::npos) << what;
      EXPECT_TRUE(what.find("loadSwitch") != std::string::npos ||
                  what.find("triggerIterations") != std::string::npos)
          << what;
    }
  }
}

TEST(UpdateIDNotifyQuery, OneKeyPerNoticeAndMarkersPassedOn) {
  auto h = OperatorHarness::ofKind("JourneyShapeHistory::historyDBQuery::UpdateIDNotifyQuery", {});
  lumo::HistoryQueryNotification n;
  n.journeyShapeInJourneyPattern_ID = 17;
  n.sampleInterval = 60;
  n.notifyID = -1;
  h->push(n);
  // A changed notifyID still maps to the same key, since only the shape is copied.
  n.notifyID = 5;
  h->push(n);
  h->push(FLQ::Punctuation::WindowMarker);
  EXPECT_EQ(h->describe(),
            "{journeyShapeInJourneyPattern_ID=17} {journeyShapeInJourneyPattern_ID=17} W");
}

}  // namespace
}  // namespace JourneyShapeHistory
