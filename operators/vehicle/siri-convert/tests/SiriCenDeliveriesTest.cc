// The example deliveries published with the SIRI standard, through the parser and the conversion.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "operators/vehicle/records/SiriPost.h"
#include "operators/vehicle/siri-convert/SiriFlq.h"
#include "operators/vehicle/siri-convert/tests/ConversionSettings.h"
#include "operators/vehicle/siri-xml/SiriXML1.h"
#include "platform/runtime/Time.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace {

using FLQ::Punctuation;
using FLQ::testing::OperatorHarness;
using siriHandler::RawVehicleActivity;
using siriHandler::VehicleActivity;

// Reads a file from testdata/siri-cen under LUMO_SOURCE_DIR, or under the working directory when
// that variable is unset. A file that cannot be opened gives an empty string, which the
// EXPECT_FALSE in convert then reports.
std::string readTestData(const std::string& name) {
  const char* root = std::getenv("LUMO_SOURCE_DIR");
  // Binary mode keeps the bytes exactly as stored, with no newline translation.
  std::ifstream in(std::string(root ? root : ".") + "/operators/vehicle/testdata/siri-cen/" + name,
                   std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Parses `file` in blocks of 100 bytes and converts every activity over a world-wide rectangle.
std::vector<VehicleActivity> convert(const std::string& file) {
  auto xml = OperatorHarness::of<siriHandler::SiriXML1>({.name = "siriHandler::SiriXML1"});
  const std::string doc = readTestData(file);
  EXPECT_FALSE(doc.empty()) << file;
  // Feeding 100-byte slices splits elements across posts, so the parser must join them. substr
  // clamps the last slice to the bytes that remain.
  for (std::size_t at = 0; at < doc.size(); at += 100) {
    siriHandler::SiriPost post;
    post.postData = FLQ::blob(std::string_view(doc).substr(at, 100));
    xml->push(post);
  }
  xml->push(Punctuation::WindowMarker);

  // The default settings drop nothing for its place or its freshness, so each parsed activity
  // should reach the output.
  auto flq = OperatorHarness::of<siriHandler::SiriFlq>(
      {.name = "siriHandler::SiriFlq", .constants = siriHandler::testing::conversionSettings()});
  for (const auto& raw : xml->tuples<RawVehicleActivity>()) flq->push(raw);
  // An empty log means no activity was dropped for its time, delay, position or as a repeat.
  EXPECT_TRUE(flq->logRecords().empty());
  return flq->tuples<VehicleActivity>();
}

TEST(SiriCenDeliveries, SimpleResponse) {
  auto out = convert("exv_vehicleMonitoring_response_simple.xml");
  ASSERT_EQ(out.size(), 2u);
  VehicleActivity first;
  // The feed gives 2004-12-17T09:30:47-05:00; adding the five hours gives 14:30:47Z, which is this
  // instant.
  first.recordTime = FLQ::timestamp(1103293847, 0);  // 2004-12-17T14:30:47Z
  first.validTime = first.recordTime;
  first.lineRef = "Line123";
  first.datedVehicleJourneyRef = "987675";
  first.dataFrameRef = "2004-12-17";
  first.longitude = 0.1;
  first.latitude = 53.55;
  first.delay = "0";
  first.vehicle = "VEH987654";
  // timeOffset keeps the feed's text with its offset, while recordTime holds the instant in UTC.
  first.timeOffset = "2004-12-17T09:30:47-05:00";
  EXPECT_EQ(out[0], first);
  // The second activity is a copy of the first, so only the fields in which the two deliveries
  // differ are set.
  VehicleActivity second = first;
  second.datedVehicleJourneyRef = "Outbound";
  second.longitude = 0;
  second.latitude = 53.5;
  second.vehicle = "VEH987659";
  EXPECT_EQ(out[1], second);
}

TEST(SiriCenDeliveries, DeadRunResponse) {
  auto out = convert("exv_vehicleMonitoring_response_deadrun.xml");
  ASSERT_EQ(out.size(), 1u);
  // No vehicle is set, so the expected activity keeps an empty vehicle.
  VehicleActivity expected;
  // 09:20:27-05:00 plus five hours gives 14:20:27Z.
  expected.recordTime = FLQ::timestamp(1784730027, 0);  // 2026-07-22T14:20:27Z
  expected.validTime = FLQ::timestamp(1784732400, 0);   // 2026-07-22T15:00:00Z
  expected.lineRef = "Line456";
  expected.datedVehicleJourneyRef = "123456";
  expected.dataFrameRef = "2026-07-01";
  expected.longitude = 1.234;
  expected.latitude = 5.678;
  expected.delay = "0";
  expected.timeOffset = "2026-07-22T09:20:27-05:00";
  EXPECT_EQ(out[0], expected);
}

}  // namespace
