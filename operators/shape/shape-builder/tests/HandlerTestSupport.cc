/*
 * Test support for the shape constructor operator: it reads the operator's constants from a YAML
 * file, wraps the operator in a harness with one Recorder per output port, and feeds a synthetic
 * network through load ports 0 to 6. Each Recorder checks that a record's type matches its port
 * with a non-fatal gtest expectation, then appends a short text to the rig's shared event list.
 * Because all recorders share that list, trace() shows every emission across ports in submission
 * order. HandlerRig swaps the global trace level for T_WARN when it is built and restores the old
 * level when it is destroyed. load() pushes all rows before any window marker.
 */
#include "operators/shape/shape-builder/tests/HandlerTestSupport.h"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <set>

namespace shapeConstructor::testing {

using namespace rec;

std::map<std::string, std::string> handlerConstants() {
  std::map<std::string, std::string> out;
  // Each top-level value is converted with as<std::string>(), so the file must be a flat map of
  // scalars; a nested value throws during that conversion.
  const YAML::Node root = YAML::LoadFile(LUMO_HANDLER_CONSTANTS);
  for (const auto& entry : root)
    out[entry.first.as<std::string>()] = entry.second.as<std::string>();
  return out;
}

namespace {

// The shared header of the shape records; id 7, pattern JP1, version 100 and 12 locations give
// "(7,JP1,100,12)".
std::string header(FLQ::int64 id, const FLQ::ustring& pattern, FLQ::uint64 version,
                   std::size_t locations) {
  return "(" + std::to_string(id) + "," + pattern.toUTF8() + "," + std::to_string(version) + "," +
         std::to_string(locations) + ")";
}

// The record types of the output ports of handler-constants.yaml.
const char* const kPortTypes[] = {"JourneyStopShape",
                                  "JourneyMileStoneShape",
                                  "JourneyShape",
                                  "HistoryQueryNotification",
                                  "HistorySubmitNotification",
                                  "ShapeInPatternOfJourney",
                                  "PTTJourneyShape",
                                  "DateTrigger",
                                  "DatedJourneyKey"};

}  // namespace

void Recorder::receive(const FLQ::Tuple& t) {
  std::string text;
  // The value stays -1 for a tuple of no known type, so the expectation below fails whatever the
  // port.
  int type = -1;  // index of the record type in kPortTypes
  // The branches test one concrete record type each, and each assigns the index that type has in
  // kPortTypes. That array follows the order of the Out enum, so the index equals the port the
  // type belongs on.
  if (const auto* s = dynamic_cast<const JourneyStopShape*>(&t)) {
    type = 0;
    text = "Stops" + header(s->journeyShapeInJourneyPattern_ID, s->journeyPatternRef,
                            s->shapeVersionTime, s->location.size());
  } else if (const auto* m = dynamic_cast<const JourneyMileStoneShape*>(&t)) {
    type = 1;
    // Milestone counts are the milestone function's business; the header is the handler's.
    text = "Miles(" + std::to_string(m->journeyShapeInJourneyPattern_ID) + "," +
           m->journeyPatternRef.toUTF8() + "," + std::to_string(m->shapeVersionTime) + ")";
  } else if (const auto* j = dynamic_cast<const JourneyShape*>(&t)) {
    type = 2;
    text = "Shape" + header(j->journeyShapeInJourneyPattern_ID, j->journeyPatternRef,
                            j->shapeVersionTime, j->location.size());
  } else if (const auto* q = dynamic_cast<const HistoryQueryNotification*>(&t)) {
    type = 3;
    text = "Query(" + std::to_string(q->journeyShapeInJourneyPattern_ID) + "," +
           std::to_string(q->sampleInterval) + "," + std::to_string(q->notifyID) + ")";
  } else if (const auto* h = dynamic_cast<const HistorySubmitNotification*>(&t)) {
    type = 4;
    text = "Submit(" + std::to_string(h->journeyShapeInJourneyPattern_ID) + "," +
           h->journeyPatternRef.toUTF8() + "," + std::to_string(h->notifyTime.getSeconds()) + ")";
  } else if (const auto* a = dynamic_cast<const ShapeInPatternOfJourney*>(&t)) {
    type = 5;
    text = "InPattern(" + a->datedVehicleJourneyRef.toUTF8() + "," + a->date.toUTF8() + "," +
           std::to_string(a->journeyShapeInJourneyPattern_ID) + ")";
  } else if (const auto* r = dynamic_cast<const PTTJourneyShape*>(&t)) {
    type = 6;
    text = "Request(" + r->datedVehicleJourneyRef.toUTF8() + "," + r->date.toUTF8() + "," +
           std::to_string(r->stops.size()) + "," + std::to_string(r->stopLinks.size()) + ")";
  } else if (const auto* d = dynamic_cast<const DateTrigger*>(&t)) {
    type = 7;
    text = "Date(" + d->date.toUTF8() + ")";
  } else if (const auto* k = dynamic_cast<const DatedJourneyKey*>(&t)) {
    type = 8;
    text = "Refused(" + k->datedVehicleJourneyRef.toUTF8() + "," + k->date.toUTF8() + ")";
  } else {
    // An unknown tuple still reaches the trace, marked by the "?" prefix.
    text = "?" + t.toString();
  }
  // A mismatch is reported but does not stop the test, and the text is still logged below. The
  // misrouted record therefore shows in the trace at its place in the order.
  EXPECT_EQ(type, static_cast<int>(port_))
      << "port " << port_ << " (" << kPortTypes[port_] << ") carries " << text;
  // Without an attached log the type check still runs, but nothing is recorded.
  if (log_ != nullptr) log_->push_back(text);
}

void Recorder::receive(FLQ::Punctuation punct) {
  if (log_ != nullptr) {
    // A window marker on port 2 gives "W2"; any other punctuation gives "F" followed by the port.
    log_->push_back(std::string(punct == FLQ::Punctuation::WindowMarker ? "W" : "F") +
                    std::to_string(port_));
  }
}

HandlerRig::HandlerRig(std::map<std::string, std::string> constants, bool captureLog,
                       bool multiThreadedOnInputs)
    : trace_level_(FLQ::app_trace_level.exchange(FLQ::T_WARN)) {
  harness_ =
      FLQ::testing::OperatorHarness::of<handler>({.name = "shapeConstructor::handler",
                                                  .constants = std::move(constants),
                                                  .inputs = 11,
                                                  .outputs = kOutputPorts,
                                                  .multiThreadedOnInputs = multiThreadedOnInputs,
                                                  .captureLog = captureLog});
  // Recorders are held by unique_ptr, so the object passed to connectOutput keeps its address when
  // the vector reallocates.
  for (FLQ::uint32 p = 0; p < kOutputPorts; ++p) {
    recorders_.push_back(std::make_unique<Recorder>(p));
    // Every recorder writes into the one events_ vector, which gives a single interleaved order
    // across ports.
    recorders_.back()->attach(events_);
    harness_->op().connectOutput(p, *recorders_.back());
  }
}

HandlerRig::~HandlerRig() { FLQ::app_trace_level = trace_level_; }

// The events "Stops(1,JP1,0,12)" and "W0" give "Stops(1,JP1,0,12) W0"; no events give an empty
// string.
std::string HandlerRig::trace() const {
  std::string out;
  for (const std::string& e : events_) {
    if (!out.empty()) out += ' ';
    out += e;
  }
  return out;
}

void HandlerRig::load(const Network& net, const LoadOptions& options) {
  // A first pass over the patterns gathers the point refs and stop refs of the patterns named in
  // the options. The row loops below then filter against these sets.
  std::set<FLQ::int64> skipped_points;
  std::set<std::string> skipped_stops;
  for (const auto& p : net.patterns()) {
    if (p.journeyPatternRef == options.withoutPointsOf) {
      skipped_points.insert(p.pointRefs.begin(), p.pointRefs.end());
    }
    if (p.journeyPatternRef == options.withoutStopsOf) {
      skipped_stops.insert(p.stopRefs.begin(), p.stopRefs.end());
    }
  }
  // Ports 0 to 2 get every row unfiltered; only points, stops and shape lists can be left out or
  // changed.
  for (const auto& r : net.stopLinkRows()) push(r, 0);
  for (const auto& r : net.stopLinkRouteLinkLists()) push(r, 1);
  for (const auto& r : net.assignedStopLinkLists()) push(r, 2);
  // Each row is taken by value, so a moved point's new coordinates go to the operator without
  // changing the shared network.
  for (auto r : net.pointRows()) {
    // A skipped point is not sent at all, so the operator has no position for it.
    if (skipped_points.count(r.pointRef)) continue;
    if (const auto moved = options.movedPoints.find(r.pointRef);
        moved != options.movedPoints.end()) {
      r.latitude = moved->second.latitude;
      r.longitude = moved->second.longitude;
    }
    push(r, 3);
  }
  for (const auto& r : net.busStopRows()) {
    // Stop refs are compared as UTF-8 strings because that is how skipped_stops holds them.
    if (!skipped_stops.count(r.stopRef.toUTF8())) push(r, 4);
  }
  // Each list is copied, so the extra shape can be inserted without touching the network.
  for (auto r : net.journeyPatternShapeLists()) {
    const auto& without = options.withoutShapes;
    if (std::find(without.begin(), without.end(), r.journeyPatternRef.toUTF8()) != without.end()) {
      continue;
    }
    // The item is inserted at the front, making shape 900 the pattern's first listed shape, ahead
    // of its regular ones.
    if (options.shorterShapeFirst && r.journeyPatternRef == "JP1") {
      JourneyShapeRefItem shorter;
      shorter.id = 9;
      shorter.journeyShapeRef = 900;
      r.journeyShapes.insert(r.journeyShapes.begin(), shorter);
    }
    push(r, 5);
  }
  for (const auto& r : net.journeyShapeStopLinkLists()) push(r, 6);
  // The stop-link list of shape 900 is pushed after the regular ones on port 6. It uses the first
  // two stop links of patterns().at(0), and at() throws if the network has no pattern or fewer
  // than two links.
  if (options.shorterShapeFirst) {
    JourneyShapeStopLinkList shorter;
    shorter.journeyShapeRef = 900;
    const auto& links = net.patterns().at(0).stopLinks;
    shorter.stopLinks = {links.at(0), links.at(1)};
    push(shorter, 6);
  }
  // Window markers come last, one per port in options.ended and in that order; the default list is
  // ports 0 to 6.
  endLoads(options.ended);
}

void HandlerRig::endLoads(const std::vector<FLQ::uint32>& ports) {
  // Ports are marked in the given order; a port listed twice gets two markers.
  for (FLQ::uint32 p : ports) push(FLQ::Punctuation::WindowMarker, p);
}

const Network& smallNetwork() {
  // A function-local static, so the network is generated on the first call only and shared by
  // every later test.
  static const Network net = [] {
    rec::testing::NetworkOptions options;
    options.stops_per_pattern = 5;
    options.vertices_per_pattern = 12;
    return Network::city(3, options);
  }();
  return net;
}

DatedJourneyKey key(const std::string& journey, const std::string& date) {
  DatedJourneyKey k;
  k.datedVehicleJourneyRef = journey;
  k.date = date;
  return k;
}

// Only the fields the tests use are set; the other fields of the assignment keep their defaults.
PTTShapeAssignment answer(const std::string& journey, const std::string& date,
                          const std::string& pattern, FLQ::int64 shapeRef, FLQ::int64 id) {
  PTTShapeAssignment a;
  a.journeyShapeRef = shapeRef;
  a.datedVehicleJourneyRef = journey;
  a.date = date;
  a.journeyPatternRef = pattern;
  a.journeyShapeInJourneyPattern_ID = id;
  return a;
}

DateTrigger dateTrigger(const std::string& date) {
  DateTrigger d;
  d.date = date;
  return d;
}

}  // namespace shapeConstructor::testing
