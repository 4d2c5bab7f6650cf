/*
 * Runs FilteredFusedOut in the operator harness. One test feeds three records and two markers and
 * checks what comes out; the other checks that a port other than 0 fails construction.
 */
#include <gtest/gtest.h>

#include <string>

#include "operators/eta/fused-out/FilteredFusedOut.h"
#include "operators/eta/records/EtaRecords.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace forecastSink {
namespace {

namespace lumo = com::orvik::qrl::pendar::lumo::main;
using FLQ::testing::OperatorHarness;

TEST(FilteredFusedOut, ForwardsEveryRecordUnchanged) {
  auto h = OperatorHarness::of<FilteredFusedOut>(
      {.name = "forecastSink::FilteredFusedOut", .constants = {{"passThroughPort", "0"}}});
  lumo::EtaForecast f;
  f.vehicle = "v";
  f.time = FLQ::timestamp(5, 6, 7);
  f.eta.resize(2);
  h->push(f);
  h->push(f);
  // A default-constructed record must pass too, because nothing is filtered by content.
  h->push(lumo::EtaForecast());
  h->push(FLQ::Punctuation::WindowMarker);
  h->push(FLQ::Punctuation::FinalMarker);
  auto out = h->tuples<lumo::EtaForecast>();
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], f);
  // The timestamp's third argument, 7, must survive the pass-through.
  EXPECT_EQ(out[0].time.getMachineId(), 7);
  // Only the final marker reaches the output; the window marker is dropped.
  EXPECT_EQ(h->punctuations(), std::vector<FLQ::Punctuation>{FLQ::Punctuation::FinalMarker});
}

TEST(FilteredFusedOut, RefusesAnotherPort) {
  try {
    OperatorHarness::of<FilteredFusedOut>(
        {.name = "forecastSink::FilteredFusedOut", .constants = {{"passThroughPort", "1"}}});
    FAIL() << "constructed";
  } catch (const FLQ::FLQRuntimeOperatorException& e) {
    // The error must name both the constant and the operator.
    EXPECT_NE(std::string(e.what()).find("passThroughPort"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("forecastSink::FilteredFusedOut"), std::string::npos);
  }
}

}  // namespace
}  // namespace forecastSink
