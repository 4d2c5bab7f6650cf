/*
 * Drives the validation operator through its harness: each StopAnnotatedProjection pushed comes
 * out as one ProjectedActivityRow with a speed along the shape since the vehicle's reference
 * report, an on or off route text, a stop validity flag and the nearest stop, while message ids
 * and metrics are read back from the harness. Every test builds a fresh operator from settings(),
 * so nothing carries between tests. Within a test, the cases exercise the operator's per-vehicle
 * memory: which report becomes the reference for the next speed, and when that reference is kept,
 * replaced or forgotten.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "operators/vehicle/vehicle-projection/ProjectedSiriDB.h"
#include "operators/vehicle/vehicle-projection/tests/ProjectionSettings.h"
#include "platform/geodesy-binding/GeodesyBinding.h"
#include "platform/runtime/testing/OperatorHarness.h"
#include "records/Datum.h"

namespace siriHandler {
namespace {

namespace lumo = com::orvik::qrl::pendar::lumo::main;
using FLQ::testing::OperatorHarness;

// Fed in as a distance or an offset; the cases expect it to count as off route and near no stop,
// and never as beyond the last stop.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The deployed settings, with speeds as negative sentinels so that each case shows which rule set
// it, and stop distances of their own.
std::map<std::string, std::string> settings() {
  // No measured speed is negative, so a negative speed in a row shows which rule produced it: -1
  // for a first report, -2 for a new journey or frame, -3 for a report that is not rated. The
  // cases also expect -4 for off route, -5 for backward beyond the tolerance and -6 for slower
  // than the minimum.
  std::map<std::string, std::string> s = testing::kValidation;
  s["firstReportSpeed"] = "-1";
  s["newJourneySpeed"] = "-2";
  s["unratedSpeed"] = "-3";
  s["minimumSpeed"] = "0.5";
  // Along 30 m and straight 40 m, so a report exactly 30 m along from a stop fails the first test
  // and passes the second.
  s["alongRouteStopDistance"] = "30";
  s["straightStopDistance"] = "40";
  return s;
}

// Changes can only overwrite or add settings; to drop one, a test must build its own map.
std::unique_ptr<OperatorHarness> validation(std::map<std::string, std::string> changes = {}) {
  auto constants = settings();
  for (auto& [k, v] : changes) constants[k] = v;
  return OperatorHarness::of<ProjectedSiriDB>(
      {.name = "siriHandler::ProjectedSiriDB", .constants = constants});
}

// Stops on a meridian, 100 m apart from offset 0, so geodesic distances are easy to reason about.
lumo::JourneyStopShape stopList(int count) {
  lumo::JourneyStopShape stops;
  stops.journeyPatternRef = "P";
  stops.journeyShapeInJourneyPattern_ID = 7;
  for (int i = 0; i < count; ++i) {
    lumo::StopOnShape stop;
    stop.stopRef = "S" + std::to_string(i);
    // 100 m north per stop, taken as 111320 m per degree; the geodesic distance can differ from
    // the along offset, so straightTo computes it rather than assuming it.
    stop.latitude = 60.0 + i * 100 / 111320.0;
    stop.longitude = 25.0;
    stop.offset = 100.0 * i;
    stops.location.push_back(stop);
  }
  return stops;
}

struct Report {
  const char* vehicle = "v1";
  FLQ::int64 seconds = 0;
  double offset = 0;
  double distance = 0;
  const char* journey = "J1";
  const char* frame = "F1";
  bool atStop = false;
};

// The raw position lies on the stops' meridian at the reported offset, so the offset and the
// position agree; shape ID 7 matches the ID in stopList, and a mismatch drops the pair, as
// StopListOfAnotherShapeIsDroppedAndCounted shows.
StopAnnotatedProjection record(const Report& r, int stops = 4) {
  StopAnnotatedProjection in;
  VehicleActivity& siri = in.proj.route.siri;
  siri.vehicle = r.vehicle;
  siri.journeyPatternRef = "P";
  siri.datedVehicleJourneyRef = r.journey;
  siri.dataFrameRef = r.frame;
  siri.recordTime = FLQ::timestamp(1700000000 + r.seconds, 250000000, 0);
  siri.atStop = r.atStop;
  siri.latitude = 60.0 + r.offset / 111320.0;
  siri.longitude = 25.0;
  siri.delay = "12";
  siri.timeOffset = "2023-11-14T22:13:20+01:00";
  in.proj.route.shape.journeyShapeInJourneyPattern_ID = 7;
  in.proj.pos.offset = r.offset;
  in.proj.pos.distance = r.distance;
  in.proj.pos.latitude = siri.latitude;
  in.proj.pos.longitude = siri.longitude;
  in.stops = stopList(stops);
  return in;
}

struct ProgressCase {
  const char* name;
  std::vector<Report> reports;
  std::vector<double> speeds;
  const char* logged;  // message id that must appear, or nullptr for none of the two
};

TEST(ProjectedSiriDB, ProgressAlongTheShape) {
  // The cases trace these rules: the report gap is 120 s (a report at 120 s is rated, one at 121 s
  // restarts), off route starts at distance 100, the minimum speed is 0.5 m/s and the backward
  // tolerance is 20 m. A report that is slow, off route or unrated leaves the reference unchanged.
  // For example, after an off-route report at 500, the report at 200 at 20 s is rated 200 / 20 =
  // 10, measured from the first. When v2's report comes between two of v1's, v1's reference stays
  // at 10 s, so v1 reporting again at 10 s is unrated.
  const ProgressCase cases[] = {
      {"first report, far off route", {{.distance = 500}}, {-1}, nullptr},
      {"accepted", {{.seconds = 0}, {.seconds = 10, .offset = 100}}, {-1, 10}, nullptr},
      {"same second is not rated and keeps the entry",
       {{.seconds = 0}, {.seconds = 0, .offset = 50}, {.seconds = 10, .offset = 100}},
       {-1, -3, 10},
       nullptr},
      {"older report is not rated",
       {{.seconds = 10}, {.seconds = 5, .offset = 50}},
       {-1, -3},
       nullptr},
      {"exactly the report gap is rated",
       {{.seconds = 0}, {.seconds = 120, .offset = 120}},
       {-1, 1},
       nullptr},
      {"beyond the gap restarts the track",
       {{.seconds = 0}, {.seconds = 121, .offset = 121}, {.seconds = 131, .offset = 141}},
       {-1, -2, 2},
       nullptr},
      {"distance at the off-route threshold",
       {{.seconds = 0}, {.seconds = 10, .offset = 100, .distance = 100}},
       {-1, -4},
       "BQRZW0054E"},
      {"NaN distance is off route",
       {{.seconds = 0}, {.seconds = 10, .offset = 100, .distance = kNaN}},
       {-1, -4},
       "BQRZW0054E"},
      {"just inside the off-route threshold",
       {{.seconds = 0}, {.seconds = 10, .offset = 100, .distance = 99.9}},
       {-1, 10},
       nullptr},
      {"after off route, measured from the position before",
       {{.seconds = 0},
        {.seconds = 10, .offset = 500, .distance = 150},
        {.seconds = 20, .offset = 200}},
       {-1, -4, 10},
       "BQRZW0054E"},
      {"speed equal to the minimum is accepted",
       {{.seconds = 0}, {.seconds = 10, .offset = 5}, {.seconds = 20, .offset = 10}},
       {-1, 0.5, 0.5},
       nullptr},
      {"slow keeps the entry",
       {{.seconds = 0}, {.seconds = 10, .offset = 2}, {.seconds = 20, .offset = 20}},
       {-1, -6, 1},
       nullptr},
      {"backward by exactly the tolerance is slow",
       {{.seconds = 0, .offset = 100}, {.seconds = 10, .offset = 80}},
       {-1, -6},
       nullptr},
      {"backward beyond the tolerance",
       {{.seconds = 0, .offset = 100}, {.seconds = 10, .offset = 79}},
       {-1, -5},
       "BQRZW0057E"},
      {"new data frame alone starts afresh",
       {{.seconds = 0}, {.seconds = 10, .offset = 100, .frame = "F2"}},
       {-1, -2},
       nullptr},
      {"new journey starts afresh",
       {{.seconds = 0}, {.seconds = 10, .offset = 100, .journey = "J2"}},
       {-1, -2},
       nullptr},
      {"another vehicle's speed never shows",
       {{.vehicle = "v1", .seconds = 0},
        {.vehicle = "v1", .seconds = 10, .offset = 100},
        {.vehicle = "v2", .seconds = 5},
        {.vehicle = "v1", .seconds = 10, .offset = 150}},
       {-1, 10, -1, -3},
       nullptr},
  };
  for (const ProgressCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = validation();
    for (const Report& r : c.reports) h->push(record(r), 0);
    auto rows = h->tuples<ProjectedActivityRow>(0);
    ASSERT_EQ(rows.size(), c.speeds.size());
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_DOUBLE_EQ(rows[i].speed, c.speeds[i]) << i;
    // Each id must appear exactly when the case names it, so an unexpected message fails as well
    // as a missing one.
    for (const char* id : {"BQRZW0054E", "BQRZW0057E"}) {
      EXPECT_EQ(h->logged(id), c.logged != nullptr && std::string(c.logged) == id) << id;
    }
  }
}

// A square of 250 m sides round from (60, 25), closed or missing its last side.
FLQ::list<FLQ::uint32> square(bool closed) {
  // 250 m north and 250 m east; cos 60° is 0.5, so 250 m east is twice as many degrees as 250 m
  // north. Coordinates are listed in latitude, longitude pairs.
  const double north = 250 / 111320.0, east = 250 / (111320.0 * std::cos(60 * M_PI / 180));
  FLQ::list<FLQ::float64> c = {60, 25, 60 + north, 25, 60 + north, 25 + east, 60, 25 + east};
  if (closed) c.insert(c.end(), {60, 25});
  return GIS::toShape(lumo::Datum::Wgs84, c);
}

// A bus at the end of a shape that ends where it starts drives on along its start (a journey
// named before its bus reached the terminal): forward, when it is the shorter way round.
TEST(ProjectedSiriDB, RoundTheEndOfAShapeThatEndsWhereItStarts) {
  struct Case {
    const char* name;
    bool closed;
    double from, to;
    double speed;
    bool logged;
  } const cases[] = {
      {"closed, on along the start", true, 990, 20, 3, false},
      {"closed, the shorter way is round the end", true, 600, 20, 42, false},
      {"closed, the shorter way is back", true, 400, 20, -5, true},
      {"open", false, 740, 20, -5, true},
  };
  // The closed square is 1001.7 m round. From 990 to 20, the way forward is 1001.7 - 990 + 20 =
  // 31.7 m, about 3 m/s. From 600 to 20, forward is 421.7 m against 580 m back, giving 42. From
  // 400 to 20, forward is 621.7 m against 380 m back, so the move counts as backward: -5 and
  // BQRZW0057E. The open square has no way round its end, so 740 to 20 is backward.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = validation();
    for (const Report& r :
         {Report{.seconds = 0, .offset = c.from}, Report{.seconds = 10, .offset = c.to}}) {
      StopAnnotatedProjection in = record(r);
      in.proj.route.shape.shape = square(c.closed);
      h->push(in, 0);
    }
    auto rows = h->tuples<ProjectedActivityRow>(0);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NEAR(rows[1].speed, c.speed, 0.3);  // the square is 1,001.7 m round
    EXPECT_EQ(h->logged("BQRZW0057E"), c.logged);
  }
}

TEST(ProjectedSiriDB, RowCarriesTheReportAndItsTexts) {
  struct Case {
    double distance;
    const char* onRoute;
  };
  // A distance of 49.9 is on route and 50 is off, so the on/off text uses a threshold of 50, lower
  // than the 100 at which a speed becomes off route.
  for (const Case& c : {Case{49.9, "on"}, Case{50, "off"}, Case{kNaN, "off"}}) {
    SCOPED_TRACE(c.distance);
    auto h = validation();
    StopAnnotatedProjection in = record({.offset = 33, .distance = c.distance});
    h->push(in, 0);
    auto rows = h->tuples<ProjectedActivityRow>(0);
    ASSERT_EQ(rows.size(), 1u);
    const ProjectedActivityRow& row = rows[0];
    EXPECT_EQ(row.onRoute, c.onRoute);
    // atStop false is written as N; a report that is not at a stop, when not every position is
    // validated, gets notValidated and an empty nearest stop.
    EXPECT_EQ(row.atStop, "N");
    EXPECT_EQ(row.vehicle, "v1");
    EXPECT_EQ(row.datedVehicleJourneyRef, "J1");
    EXPECT_EQ(row.dataFrameRef, "F1");
    EXPECT_EQ(row.recordTime, in.proj.route.siri.recordTime);
    EXPECT_EQ(row.rawLatitude, in.proj.route.siri.latitude);
    EXPECT_EQ(row.projectedOffset, 33);
    EXPECT_EQ(row.delay, "12");
    EXPECT_EQ(row.timeOffset, "2023-11-14T22:13:20+01:00");
    EXPECT_EQ(row.validFlag, "notValidated");
    EXPECT_EQ(row.nearestStopID, "");
  }
}

// The geodesic distance from a report at `offset` on the meridian to stop `index` of stopList.
double straightTo(double offset, int index) {
  // Uses the same positions that record() and stopList() build.
  const auto stops = stopList(4);
  return GIS::vincentyInverse(lumo::Datum::Wgs84, 60.0 + offset / 111320.0, 25.0,
                              stops.location[index].latitude, stops.location[index].longitude)[0];
}

TEST(ProjectedSiriDB, StopValidity) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> changes;
    Report report;
    int stops;
    const char* flag;
    const char* stop;
    const char* logged;  // BQRZW0029E or BQRZW0030E, or nullptr
    double pos_offset_override = 0;
    bool override_offset = false;
  };
  // The geodesic distance of a report 30 m along the shape beyond stop 1, as the limit.
  const std::string just_over = FLQ::toText(straightTo(130, 1));
  // 110 is 10 m along from S1, so nearAlong. 130 is exactly 30 m along, so it falls through to the
  // geodesic test and passes it at about 30 m, giving nearStraight. 150 is 50 m from both S1 and
  // S2 and passes neither test, giving noStop and -, logged only when the report is at a stop. A
  // single stop is at the default count limit and counts as too few, marked ? and logged even when
  // not at a stop; with a negative limit an empty list is still too few.
  const Case cases[] = {
      {"not at stop is not validated", {}, {.offset = 105}, 4, "notValidated", "", nullptr},
      {"at stop, near along the route",
       {},
       {.offset = 110, .atStop = true},
       4,
       "nearAlong",
       "S1",
       nullptr},
      {"along distance at the limit goes on to the geodesic test",
       {},
       {.offset = 130, .atStop = true},
       4,
       "nearStraight",
       "S1",
       nullptr},
      {"geodesic distance equal to the limit is not near",
       {{"straightStopDistance", just_over}},
       {.offset = 130, .atStop = true},
       4,
       "noStop",
       "-",
       "BQRZW0029E"},
      {"at stop with no stop near is logged",
       {},
       {.offset = 150, .atStop = true},
       4,
       "noStop",
       "-",
       "BQRZW0029E"},
      {"validating all: not at stop, no stop near, not logged",
       {{"validateAllPositions", "true"}},
       {.offset = 150},
       4,
       "noStop",
       "-",
       nullptr},
      {"validating all: near stop",
       {{"validateAllPositions", "true"}},
       {.offset = 305},
       4,
       "nearAlong",
       "S3",
       nullptr},
      {"stop count at the limit is too few",
       {},
       {.offset = 0, .atStop = true},
       1,
       "tooFew",
       "?",
       "BQRZW0030E"},
      {"too few is logged for all positions when validating all",
       {{"validateAllPositions", "true"}},
       {.offset = 0},
       1,
       "tooFew",
       "?",
       "BQRZW0030E"},
      {"empty stop list with a negative limit",
       {{"stopCountLimit", "-1"}},
       {.offset = 0, .atStop = true},
       0,
       "tooFew",
       "?",
       "BQRZW0030E"},
      {"NaN offset is near no stop",
       {},
       {.offset = 100, .atStop = true},
       4,
       "noStop",
       "-",
       "BQRZW0029E",
       kNaN,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = validation(c.changes);
    StopAnnotatedProjection in = record(c.report, c.stops);
    // Only the projected offset becomes NaN; the raw position still lies on S1, so the noStop
    // result comes from the offset alone.
    if (c.override_offset) in.proj.pos.offset = c.pos_offset_override;
    h->push(in, 0);
    auto rows = h->tuples<ProjectedActivityRow>(0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].validFlag, c.flag);
    EXPECT_EQ(rows[0].nearestStopID, c.stop);
    for (const char* id : {"BQRZW0029E", "BQRZW0030E"}) {
      EXPECT_EQ(h->logged(id), c.logged != nullptr && std::string(c.logged) == id) << id;
    }
  }
}

TEST(ProjectedSiriDB, NoStopNearbyMessageNamesTheStopFoundAndItsAlongDistance) {
  auto h = validation();
  // 150 is 50 m along from both S1 and S2; the message names S2 and that along distance.
  h->push(record({.offset = 150, .atStop = true}), 0);
  EXPECT_TRUE(
      h->logged("[noStop] BQRZW0029E - SIRI message indicates the vehicle v1(J1) was at "
                "stop, but no bus stop nearby(the nearest stop S2 is far from 50 meters)."));
}

TEST(ProjectedSiriDB, StopListOfAnotherShapeIsDroppedAndCounted) {
  auto h = validation();
  StopAnnotatedProjection in = record({.seconds = 0, .atStop = true});
  // Stop list for shape 8, against the projection's shape 7.
  in.stops.journeyShapeInJourneyPattern_ID = 8;
  h->push(in, 0);
  EXPECT_TRUE(h->tuples<ProjectedActivityRow>(0).empty());
  EXPECT_EQ(h->metric("nStopListMismatches"), 1);
  EXPECT_TRUE(h->logged("BQRZW0003E - The journey shape for the journey pattern P"));
  // The dropped pair changed nothing: the next report is the vehicle's first.
  h->push(record({.seconds = 10, .offset = 100}), 0);
  auto rows = h->tuples<ProjectedActivityRow>(0);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].speed, -1);
}

TEST(ProjectedSiriDB, IdleVehiclesAreForgotten) {
  // With a 100 s timeout and a 1000 s gap, a vehicle is forgotten by the timeout, not restarted by
  // the gap. The push of live at 150 finds old last seen at 0 and drops it. Live's own last report
  // at 50 is exactly 100 s earlier and is kept.
  auto h = validation({{"vehicleTimeout", "100"}, {"maxReportGap", "1000"}});
  h->push(record({.vehicle = "old", .seconds = 0}), 0);
  h->push(record({.vehicle = "live", .seconds = 50}), 0);
  EXPECT_EQ(h->metric("nVehicles"), 2);
  h->push(record({.vehicle = "live", .seconds = 150, .offset = 100}), 0);
  EXPECT_EQ(h->metric("nVehicles"), 1);
  h->push(record({.vehicle = "old", .seconds = 160, .offset = 100}), 0);
  auto rows = h->tuples<ProjectedActivityRow>(0);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[2].speed, 1);   // live: measured from its report at 50
  EXPECT_EQ(rows[3].speed, -1);  // old: forgotten, a first report again
  EXPECT_EQ(h->metric("nVehicles"), 2);
}

// A shape with a wrong point projects its buses far beyond their last stop (here at 300 m): said
// with the vehicle, journey, offset, shape and stop, counted, and the row kept as it was.
TEST(ProjectedSiriDB, PositionFarBeyondTheLastStopIsSaid) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> changes;
    double offset;
    bool said;
  };
  // The last stop is S3 at 300, and the default limit is 1000 m beyond it, so 1300 is not said and
  // 1300.5 is. With a limit of 50, 351 is said.
  const Case cases[] = {
      {"at the last stop", {}, 300, false},
      {"within the default distance", {}, 1300, false},
      {"beyond the default distance", {}, 1300.5, true},
      {"a link to the antipode", {}, 39993328, true},
      {"beyond a distance of its own", {{"beyondLastStopDistance", "50"}}, 351, true},
      {"NaN offset", {}, kNaN, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = validation(c.changes);
    h->push(record({.seconds = 0, .offset = 100}), 0);
    h->push(record({.seconds = 10, .offset = c.offset}), 0);
    EXPECT_EQ(h->logged("BQRZW0019E"), c.said);
    EXPECT_EQ(h->metric("nBeyondLastStop"), c.said ? 1 : 0);
    const auto rows = h->tuples<ProjectedActivityRow>(0);
    ASSERT_EQ(rows.size(), 2u);
    // The row keeps the offset even when the message is said; a NaN offset can't pass EXPECT_EQ,
    // so it is not compared.
    if (!std::isnan(c.offset)) EXPECT_EQ(rows[1].projectedOffset, c.offset) << "kept";
    if (c.said) {
      const auto records = h->logRecords();
      EXPECT_TRUE(h->logged("v1(J1)")) << records.back().text;
      EXPECT_TRUE(h->logged("journey shape 7")) << records.back().text;
      EXPECT_TRUE(h->logged("last stop S3 at 300")) << records.back().text;
    }
  }
}

TEST(ProjectedSiriDB, BadSettingsFailStartUp) {
  // Each bad value must stop start-up with a message that names both the operator and the setting,
  // including an element index of 3 or -1 and a zero timeout.
  const std::map<std::string, std::string> bad[] = {
      {{"maxReportGap", "ten"}},          {{"onRouteDistance", "far"}},
      {{"offRouteDistance", ""}},         {{"backwardTolerance", "1m"}},
      {{"validateAllPositions", "yes"}},  {{"alongRouteStopDistance", "x"}},
      {{"straightStopDistance", "-"}},    {{"distanceElementIndex", "3"}},
      {{"distanceElementIndex", "-1"}},   {{"vehicleTimeout", "0"}},
      {{"firstReportSpeed", "fast"}},     {{"initialVehicles", "{x}"}},
      {{"beyondLastStopDistance", "-1"}},
  };
  for (const auto& change : bad) {
    SCOPED_TRACE(change.begin()->first + "=" + change.begin()->second);
    try {
      validation(change);
      ADD_FAILURE() << "started";
    } catch (const FLQ::FLQRuntimeOperatorException& e) {
      EXPECT_NE(std::string(e.what()).find("siriHandler::ProjectedSiriDB"), std::string::npos);
      EXPECT_NE(std::string(e.what()).find(change.begin()->first), std::string::npos);
    }
  }
  // A required setting that is missing must also fail start-up.
  auto missing = settings();
  missing.erase("straightStopDistance");
  EXPECT_THROW(OperatorHarness::of<ProjectedSiriDB>({.name = "p", .constants = missing}),
               FLQ::FLQRuntimeOperatorException);
}

TEST(ProjectedSiriDB, WindowMarkerFollowsTheRowsBeforeIt) {
  auto h = validation();
  h->push(record({}), 0);
  h->push(FLQ::Punctuation::WindowMarker, 0);
  const std::string trace = h->describe(0);
  // The trace must end with the marker, after the one row.
  EXPECT_EQ(trace.substr(trace.size() - 2), " W");
}

}  // namespace
}  // namespace siriHandler
