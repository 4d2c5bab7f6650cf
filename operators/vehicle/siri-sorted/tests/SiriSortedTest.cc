/*
 * Checks that SiriSorted forwards records and markers in arrival order, keeps non-ASCII and empty
 * texts as they are, and is registered under its kind name.
 */
#include <gtest/gtest.h>

#include "operators/vehicle/siri-sorted/SiriSorted.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace {

using FLQ::Punctuation;
using FLQ::testing::OperatorHarness;
using siriHandler::VehicleActivity;

TEST(SiriSorted, PassesRecordsAndMarkersInOrder) {
  auto h = OperatorHarness::of<siriHandler::SiriSorted>({.name = "siriHandler::SiriSorted"});
  VehicleActivity a;
  a.recordTime = FLQ::timestamp(1, 2);
  a.vehicle = "ä";
  a.atStop = true;
  a.timeOffset = "t";
  VehicleActivity b;  // empty texts stay empty
  h->push(a);
  h->push(Punctuation::WindowMarker);
  h->push(b);
  h->push(Punctuation::FinalMarker);
  // A second final marker is pushed to show that only one F reaches the output.
  h->push(Punctuation::FinalMarker);
  EXPECT_EQ(h->describe(), a.toString() + " W " + b.toString() + " F");
  EXPECT_NE(FLQ::OperatorRegistry::instance().find("siriHandler::SiriSorted"), nullptr);
}

}  // namespace
