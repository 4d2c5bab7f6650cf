/*
 * Checks that SiriDB maps each activity to exactly one row, with markers kept in their place. It
 * also checks that construction fails when one of the required at-stop texts is missing.
 */
#include <gtest/gtest.h>

#include "operators/vehicle/siri-db/SiriDB.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace {

using FLQ::Punctuation;
using FLQ::testing::OperatorHarness;
using siriHandler::VehicleActivity;
using siriHandler::VehicleActivityRow;

TEST(SiriDB, MapsEachActivityToOneRow) {
  auto h = OperatorHarness::of<siriHandler::SiriDB>(
      {.name = "siriHandler::SiriDB",
       .constants = {{"atStopTrueText", "Y"}, {"atStopFalseText", "\"\""}}});
  VehicleActivity a;
  a.recordTime = FLQ::timestamp(100, 5);
  a.validTime = FLQ::timestamp(200, 0);
  // lineRef and journeyPatternRef have no place in the row, so they must not appear in the
  // expected output.
  a.lineRef = "left out";
  a.journeyPatternRef = "left out";
  a.datedVehicleJourneyRef = "DVJ";
  a.longitude = 24.9;
  a.latitude = 60.2;
  a.delay = "-45";
  a.vehicle = "bus";
  a.atStop = true;
  VehicleActivity b;  // at-stop false, empty texts
  h->push(a);
  h->push(Punctuation::WindowMarker);
  h->push(b);
  h->push(Punctuation::FinalMarker);

  VehicleActivityRow row_a;
  row_a.recordTime = a.recordTime;
  row_a.validTime = a.validTime;
  row_a.datedVehicleJourneyRef = "DVJ";
  row_a.longitude = 24.9;
  row_a.latitude = 60.2;
  row_a.delay = "-45";
  row_a.vehicle = "bus";
  row_a.atStop = "Y";
  VehicleActivityRow row_b;
  // In describe's output, W stands for a window marker and F for the final marker, each placed
  // between the tuples.
  EXPECT_EQ(h->describe(), row_a.toString() + " W " + row_b.toString() + " F");
  EXPECT_EQ(h->tuples<VehicleActivityRow>()[1].atStop, "");
}

TEST(SiriDB, MissingTextsFailConstruction) {
  EXPECT_THROW(OperatorHarness::of<siriHandler::SiriDB>({.constants = {{"atStopTrueText", "Y"}}}),
               FLQ::FLQRuntimeOperatorException);
}

}  // namespace
