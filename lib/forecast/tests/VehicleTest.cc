/*
 * Unit tests for Vehicle, VehicleJourneyRef, invalid_update and AllVehicles. A Vehicle takes
 * positions, each an offset and a time, through update_position, and the tests read them back by
 * index. They check where each new position is placed and clamped within max_error, and when it is
 * refused with invalid_update. They also cover what a refusal puts into the exception and the log,
 * how a new journey reference drops the old trip, and how many positions are kept. LogCapture
 * collects the log lines of each test so they can be compared exactly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "lib/forecast/AllVehicles.h"
#include "lib/forecast/Vehicle.h"
#include "lib/forecast/tests/LogCapture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Trip reference with an empty second part, so its printable form is just "J1"; it is used
// wherever the trip must not change.
const VehicleJourneyRef kTrip("J1", "");

// Reads the stored positions back in index order as offset and time pairs, so a whole trip can be
// compared in one expectation.
std::vector<Position> positions(const Vehicle& vehicle) {
  std::vector<Position> result;
  for (unsigned i = 0; i < vehicle.size(); ++i) {
    result.push_back({vehicle.get_offset(i), vehicle.get_time(i)});
  }
  return result;
}

// Exact comparison of offset and time; the tested values are small whole numbers, so no tolerance
// is needed.
MATCHER_P2(At, offset, time, "") { return arg.offset == offset && arg.time == time; }

TEST(VehicleJourneyRefTest, PrintableFormAndEquality) {
  // The two parts are joined with '@' only when the second is non-empty; a default reference
  // prints as the empty string.
  EXPECT_EQ(VehicleJourneyRef("J1", "F2").get_string(), "J1@F2");
  EXPECT_EQ(VehicleJourneyRef("J1", "").get_string(), "J1");
  EXPECT_EQ(VehicleJourneyRef().get_string(), "");
  EXPECT_EQ(VehicleJourneyRef("J1", "F2"), VehicleJourneyRef("J1", "F2"));
  EXPECT_NE(VehicleJourneyRef("J1", "F2"), VehicleJourneyRef("J1", "F3"));
  // The printable form does not take part: "A@" + "B" and "A" + "@B" differ as pairs.
  EXPECT_NE(VehicleJourneyRef("A@B", ""), VehicleJourneyRef("A", "B"));
}

// Each case stores the `stored` positions (tolerance 1000), then offers `offered`.
TEST(VehicleTest, InsertionWithTolerances) {
  struct Case {
    const char* name;
    std::vector<Position> stored;
    Position offered;
    double max_error;
    bool accepted;
    std::vector<Position> expected;
  };
  // The rules shown: a position newer than all others may fall back by at most max_error and is
  // clamped up to the newest offset (95 vs 100 with tolerance 10 is stored as 100, with 3 it is
  // refused); a late one must lie within max_error of both neighbours and is clamped between them;
  // one older than all may exceed the first offset by max_error and is clamped down to it; an
  // equal time goes after the stored one.
  const Case cases[] = {
      {"later, small backward move is clamped up",
       {{100, 10}},
       {95, 20},
       10,
       true,
       {{100, 10}, {100, 20}}},
      {"later, backward move beyond tolerance", {{100, 10}}, {95, 20}, 3, false, {{100, 10}}},
      {"later, forward", {{100, 10}}, {150, 20}, 0, true, {{100, 10}, {150, 20}}},
      {"late, between neighbours",
       {{100, 10}, {200, 20}},
       {150, 15},
       0,
       true,
       {{100, 10}, {150, 15}, {200, 20}}},
      {"late, clamped down to next",
       {{100, 10}, {200, 20}},
       {250, 15},
       100,
       true,
       {{100, 10}, {200, 15}, {200, 20}}},
      {"late, beyond next", {{100, 10}, {200, 20}}, {250, 15}, 10, false, {{100, 10}, {200, 20}}},
      {"late, below prev", {{100, 10}, {200, 20}}, {50, 15}, 10, false, {{100, 10}, {200, 20}}},
      {"late, clamped up to prev",
       {{100, 10}, {200, 20}},
       {95, 15},
       10,
       true,
       {{100, 10}, {100, 15}, {200, 20}}},
      {"oldest, clamped down to first", {{100, 10}}, {120, 5}, 30, true, {{100, 5}, {100, 10}}},
      {"oldest, beyond first", {{100, 10}}, {120, 5}, 10, false, {{100, 10}}},
      {"same time as newest goes after it",
       {{100, 10}},
       {110, 10},
       0,
       true,
       {{100, 10}, {110, 10}}},
      {"same time as an inner one goes after it",
       {{100, 10}, {200, 20}},
       {120, 10},
       0,
       true,
       {{100, 10}, {120, 10}, {200, 20}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Vehicle vehicle("V7");
    // Tolerance 1000 makes sure the setup positions are never refused, so only the offered one is
    // tested.
    for (const Position& p : c.stored) vehicle.update_position(kTrip, p.offset, p.time, 1000);
    bool accepted = true;
    try {
      vehicle.update_position(kTrip, c.offered.offset, c.offered.time, c.max_error);
    } catch (const invalid_update& e) {
      accepted = false;
      // Every refusal in this table is expected to carry the decreasing_offsets cause.
      EXPECT_EQ(e._cause, invalid_update::decreasing_offsets);
    }
    EXPECT_EQ(accepted, c.accepted);
    const std::vector<Position> got = positions(vehicle);
    // ASSERT rather than EXPECT, so the loop below never indexes past either vector.
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_THAT(got[i], At(c.expected[i].offset, c.expected[i].time)) << "position " << i;
    }
  }
}

TEST(VehicleTest, RefusalLogsTheUpdateAndTheStoredPositions) {
  LogCapture log;
  Vehicle vehicle("V7");
  vehicle.update_position(kTrip, 100, 10, 0);
  // Drops whatever the first update logged, so only the refusal's output is compared.
  log.clear();
  try {
    vehicle.update_position(kTrip, 95, 20, 3);
    FAIL();
  } catch (const invalid_update& e) {
    const std::string detail =
        "Invalid update for V7:\nGiven time stamp: 20\nGiven offset: 95\nGiven max_error: 3\n"
        "Previous updates:\nTime stamp: 10  Offset: 100\n";
    EXPECT_EQ(e.detail(), detail);
    EXPECT_EQ(e.what(), "Invalid update: decreasing offset(s).\n" + detail);
    // A refusal writes two log lines: one beginning with its message code, holding the offered
    // offset in exponent form followed by vehicle and trip; then the detail, prefixed with the
    // method name.
    EXPECT_THAT(log.texts(), ElementsAre("BQRZW0021E, 9.500000e+01V7J1",
                                         "[Vehicle::update_position] " + detail));
  }
}

// A vehicle keeps its whole trip; a refusal lists only its last positions, after a count of the
// ones left out, so the log line stays the same size however long the trip has run.
TEST(VehicleTest, RefusalListsOnlyTheLastPositions) {
  struct Case {
    int stored;
    std::string listed;
  };
  const Case cases[] = {
      {5,
       "Previous updates:\nTime stamp: 10  Offset: 100\nTime stamp: 20  Offset: 110\n"
       "Time stamp: 30  Offset: 120\nTime stamp: 40  Offset: 130\nTime stamp: 50  Offset: 140\n"},
      {200,
       "Previous updates:\n(195 earlier updates not listed)\nTime stamp: 1960  Offset: 2050\n"
       "Time stamp: 1970  Offset: 2060\nTime stamp: 1980  Offset: 2070\n"
       "Time stamp: 1990  Offset: 2080\nTime stamp: 2000  Offset: 2090\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    LogCapture log;
    // Bound 1000 keeps all 200 positions, so any shortening of the list comes from the refusal
    // text, not from the trip bound.
    Vehicle vehicle("V7", 1000);
    for (int i = 0; i < c.stored; ++i) vehicle.update_position(kTrip, 100 + 10 * i, 10 + 10 * i, 0);
    try {
      // Offset 0 at a time after every stored one falls back further than the tolerance of 3 and
      // is refused. For 200 stored, the newest is offset 2090 at time 2000, and the list shows the
      // last five after "(195 earlier updates not listed)".
      vehicle.update_position(kTrip, 0, 10 * c.stored + 100, 3);
      FAIL();
    } catch (const invalid_update& e) {
      const std::string detail = e.detail();
      // Compares only from the heading on, since the lines before it depend on the offered values.
      EXPECT_EQ(detail.substr(detail.find("Previous updates:")), c.listed);
      EXPECT_EQ(e.what(), "Invalid update: decreasing offset(s).\n" + detail);
    }
  }
}

TEST(VehicleTest, WhatByCause) {
  EXPECT_STREQ(invalid_update(invalid_update::offset_out_of_range).what(),
               "Invalid update: offset(s) out of range.");
  EXPECT_STREQ(invalid_update(invalid_update::decreasing_offsets).what(),
               "Invalid update: decreasing offset(s).");
  EXPECT_STREQ(invalid_update(static_cast<invalid_update::Cause>(5)).what(), "Invalid update.");
  // what() is reached through a reference to std::exception, so the cause text must come from the
  // overriding function.
  const std::exception& as_base = invalid_update(invalid_update::offset_out_of_range);
  EXPECT_STREQ(as_base.what(), "Invalid update: offset(s) out of range.");
}

TEST(VehicleTest, NonFiniteOffsetsAreRefused) {
  for (double offset :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(offset);
    LogCapture log;
    Vehicle vehicle("V7");
    vehicle.update_position(kTrip, 100, 10, 5);
    log.clear();
    try {
      vehicle.update_position(kTrip, offset, 20, 5);
      FAIL();
    } catch (const invalid_update& e) {
      EXPECT_EQ(e._cause, invalid_update::offset_out_of_range);
    }
    EXPECT_THAT(positions(vehicle), ElementsAre(At(100, 10)));
    // A refused non-finite offset still logs two lines, but the first has a different message code
    // from the decreasing-offset refusal.
    ASSERT_EQ(log.texts().size(), 2u);
    EXPECT_EQ(log.texts()[0].substr(0, 12), "BQRZW0022E, ");
  }
}

TEST(VehicleTest, NewTripDropsThePositionsOfTheOldOne) {
  LogCapture log;
  Vehicle vehicle("V7");
  // The start time is set before the trip and must survive the change of trip checked at the end.
  vehicle.set_start_time(5);
  vehicle.update_position(kTrip, 100, 10, 0);
  vehicle.update_position(kTrip, 200, 20, 0);
  EXPECT_THAT(log.texts(), ElementsAre("BQRZW0032I, V7J1"));
  log.clear();

  // A late position of another trip belongs to the current one.
  vehicle.update_position(VehicleJourneyRef("J2", "F"), 150, 15, 0);
  EXPECT_EQ(vehicle.size(), 3u);
  EXPECT_THAT(log.texts(), IsEmpty());

  // A newer position with another reference starts a new trip, which keeps only this position and
  // logs the vehicle and the new reference.
  vehicle.update_position(VehicleJourneyRef("J2", "F"), 10, 30, 0);
  EXPECT_THAT(positions(vehicle), ElementsAre(At(10, 30)));
  EXPECT_THAT(log.texts(), ElementsAre("BQRZW0032I, V7J2@F"));
  // The vehicle leaves the start time to its journey.
  EXPECT_EQ(vehicle.get_start_time(), 5);
}

TEST(VehicleTest, FirstPositionWithoutReferenceIsNoNewTrip) {
  LogCapture log;
  Vehicle vehicle("V7");
  // A first position with an empty reference is stored without the new-trip log line.
  vehicle.update_position(VehicleJourneyRef(), 100, 10, 0);
  EXPECT_THAT(positions(vehicle), ElementsAre(At(100, 10)));
  EXPECT_THAT(log.texts(), IsEmpty());
}

TEST(VehicleTest, LastAndInterpolate) {
  Vehicle vehicle("V7");
  // An empty vehicle reports 0 for its last time and offset.
  EXPECT_EQ(vehicle.get_last_time(), 0);
  EXPECT_EQ(vehicle.get_last_offset(), 0.0);
  vehicle.set_start_time(90);
  vehicle.update_position(kTrip, 10, 100, 0);
  vehicle.update_position(kTrip, 30, 120, 0);
  EXPECT_EQ(vehicle.get_last_time(), 120);
  EXPECT_EQ(vehicle.get_last_offset(), 30);
  // interpolate(i, f) gives a time between position i-1 and position i, and position 0
  // interpolates from the start time. Here 100 + 0.75 * (120 - 100) = 115 and 90 + 0.5 * (100 -
  // 90) = 95.
  EXPECT_DOUBLE_EQ(vehicle.interpolate(1, 0.75), 115.0);
  EXPECT_DOUBLE_EQ(vehicle.interpolate(0, 0.5), 95.0);
}

TEST(VehicleTest, TripKeepsItsNewestPositionsUpToTheBound) {
  // Bound of 4 positions: of the ten updates only times 70 to 100 remain.
  Vehicle vehicle("V7", 4);
  for (int i = 1; i <= 10; ++i) vehicle.update_position(kTrip, 10.0 * i, 10 * i, 0);
  EXPECT_THAT(positions(vehicle), ElementsAre(At(70, 70), At(80, 80), At(90, 90), At(100, 100)));
  // A late position between kept ones is placed; the oldest then goes.
  vehicle.update_position(kTrip, 85, 85, 0);
  EXPECT_THAT(positions(vehicle), ElementsAre(At(80, 80), At(85, 85), At(90, 90), At(100, 100)));
  // One older than every kept position is the oldest itself.
  vehicle.update_position(kTrip, 75, 75, 10);
  EXPECT_THAT(positions(vehicle), ElementsAre(At(80, 80), At(85, 85), At(90, 90), At(100, 100)));
}

TEST(VehicleTest, TripThatNeverEndsStaysAtTheDefaultBound) {
  // A vehicle parked on the route with a reference that never changes: every position is accepted
  // at the same offset.
  Vehicle vehicle("V7");
  // Three times the default bound, so the bound must be enforced repeatedly, not just once.
  const unsigned updates = 3 * Vehicle::kMaxPositions;
  for (unsigned i = 0; i < updates; ++i) {
    vehicle.update_position(VehicleJourneyRef(), 500, 1000 + 30 * static_cast<std::int64_t>(i), 0);
    ASSERT_LE(vehicle.size(), Vehicle::kMaxPositions);
  }
  EXPECT_EQ(vehicle.size(), Vehicle::kMaxPositions);
  EXPECT_EQ(vehicle.get_time(0),
            1000 + 30 * static_cast<std::int64_t>(updates - Vehicle::kMaxPositions));
  EXPECT_EQ(vehicle.get_last_time(), 1000 + 30 * static_cast<std::int64_t>(updates - 1));
}

TEST(VehicleTest, VehicleAtTheBoundStaysAlive) {
  Vehicle vehicle("V7", 2);
  for (int i = 1; i <= 3; ++i) vehicle.update_position(kTrip, 10.0 * i, i, 0);
  EXPECT_TRUE(vehicle.is_alive());
  // A fourth update at the bound of 2 stores as many positions as before, yet the vehicle must
  // still count as alive.
  vehicle.update_position(kTrip, 40, 4, 0);  // the count kept stays 2
  EXPECT_TRUE(vehicle.is_alive());
  // With no update since the previous call, is_alive now reports false.
  EXPECT_FALSE(vehicle.is_alive());
}

TEST(AllVehiclesTest, SweepRemovesVehiclesWithoutNewPositions) {
  AllVehicles vehicles;
  vehicles.initialize("A", kTrip, 10, 1, 0);
  vehicles.initialize("B", kTrip, 10, 1, 0);
  vehicles.initialize("C", kTrip, 10, 1, 0);
  // A sweep straight after creation keeps every vehicle.
  vehicles.remove_inactive_vehicles();  // all are new since the previous sweep
  EXPECT_EQ(vehicles.size(), 3u);

  vehicles["A"]->update_position(kTrip, 20, 2, 0);
  // A new trip between two sweeps keeps the vehicle, though it has as many positions as before.
  vehicles["B"]->update_position(VehicleJourneyRef("J2", ""), 5, 3, 0);
  vehicles.remove_inactive_vehicles();
  EXPECT_NE(vehicles["A"], nullptr);
  EXPECT_NE(vehicles["B"], nullptr);
  // C got no position since the last sweep and is gone; operator[] gives nullptr for a missing
  // name.
  EXPECT_EQ(vehicles["C"], nullptr);

  // Removing a name that is not present is expected to do nothing.
  vehicles.remove_vehicle("absent");
  vehicles.remove_vehicle("A");
  EXPECT_EQ(vehicles["A"], nullptr);
  vehicles.remove_all_vehicles();
  EXPECT_EQ(vehicles.size(), 0u);
}

TEST(AllVehiclesTest, RefusedFirstPositionKeepsNoVehicle) {
  LogCapture log;
  AllVehicles vehicles;
  try {
    vehicles.initialize("A", kTrip, std::numeric_limits<double>::quiet_NaN(), 1, 0);
    FAIL();
  } catch (const invalid_update& e) {
    // A refused first position leaves no stored updates in the exception, so its what() has only
    // the cause line and no detail.
    EXPECT_EQ(e._updates, nullptr);
    EXPECT_STREQ(e.what(), "Invalid update: offset(s) out of range.");
  }
  EXPECT_EQ(vehicles["A"], nullptr);
}

}  // namespace
