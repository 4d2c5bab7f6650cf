// Shared pieces of the shape constructor's tests: its constants as deployed
// (handler-constants.yaml), a harness around the operator, a recorder of everything it emits in
// emission order, and a small generated network loaded through its seven load ports.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "operators/shape/shape-builder/ShapeConstructorHandler.h"
#include "operators/shape/shape-functions/testing/NetworkGenerator.h"
#include "platform/runtime/Time.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace shapeConstructor::testing {

namespace rec = com::orvik::qrl::pendar::lumo::main;
using Network = rec::testing::SyntheticNetwork;

// Output ports of handler-constants.yaml.
enum Out : FLQ::uint32 {
  kStops = 0,
  kMileStones = 1,
  kShape = 2,
  kQuery = 3,
  kSubmit = 4,
  kInPattern = 5,
  kRequest = 6,
  kDate = 7,
  kRefused = 8
};
constexpr FLQ::uint32 kAnswerIn = 7, kJourneyIn = 8, kDateIn = 9, kOutsideIn = 10;

// The constants of handler-constants.yaml, by name.
std::map<std::string, std::string> handlerConstants();

// Everything the operator submits, across all outputs, in the order submitted. Each entry is
// "<record type>(<header>)" for the shape records (id, pattern, version time and the number of
// locations; milestones without their count), a short form of the others, "W" or "F" for
// punctuation.
class Recorder : public FLQ::StreamReceiver {
 public:
  Recorder(FLQ::uint32 port) : port_(port), log_(nullptr) {}
  void attach(std::vector<std::string>& log) { log_ = &log; }
  void receive(const FLQ::Tuple& tuple) override;
  void receive(FLQ::Punctuation punct) override;

 private:
  FLQ::uint32 port_;
  std::vector<std::string>* log_;
};

// The operator in a harness with eleven inputs and nine outputs, its emissions recorded in order;
// the application trace is written from warnings on while it lives. `multiThreadedOnInputs`: its
// handlers take the state mutex, as when the runtime delivers on several threads.
class HandlerRig {
 public:
  explicit HandlerRig(std::map<std::string, std::string> constants = handlerConstants(),
                      bool captureLog = true, bool multiThreadedOnInputs = false);
  ~HandlerRig();
  handler& op() { return static_cast<handler&>(harness_->op()); }
  FLQ::testing::OperatorHarness& harness() { return *harness_; }
  // Emissions since the last clear, in order, blank-separated.
  std::string trace() const;
  const std::vector<std::string>& events() const { return events_; }
  void clear() {
    events_.clear();
    harness_->clearOutput();
  }
  void push(const FLQ::Tuple& t, FLQ::uint32 port) { harness_->push(t, port); }
  void push(FLQ::Punctuation p, FLQ::uint32 port) { harness_->push(p, port); }

  // What to leave out of a load, or add to it.
  struct LoadOptions {
    std::vector<FLQ::uint32> ended = {0, 1, 2, 3, 4, 5, 6};  // window markers, in this order
    std::vector<std::string> withoutShapes;  // patterns without a shape list (port 5)
    std::string withoutPointsOf;             // a pattern whose points have no position
    std::string withoutStopsOf;              // a pattern whose stops have no position
    // JP1's list begins with a shape of id 9, ref 900, over its first two stop links only.
    bool shorterShapeFirst = false;
    std::map<FLQ::int64, rec::LatLon> movedPoints;  // points loaded at another position
  };
  // All load records of `net` on their ports 0 to 6, then the window markers.
  void load(const Network& net, const LoadOptions& options);
  void load(const Network& net) { load(net, LoadOptions{}); }
  void endLoads(const std::vector<FLQ::uint32>& ports);

 private:
  std::unique_ptr<FLQ::testing::OperatorHarness> harness_;
  std::vector<std::unique_ptr<Recorder>> recorders_;
  std::vector<std::string> events_;
  int trace_level_;
};

// Three patterns (JP1, JP2, JP3) of five stops on twelve vertices each.
const Network& smallNetwork();

rec::DatedJourneyKey key(const std::string& journey, const std::string& date);
rec::PTTShapeAssignment answer(const std::string& journey, const std::string& date,
                               const std::string& pattern, FLQ::int64 shapeRef, FLQ::int64 id);
rec::DateTrigger dateTrigger(const std::string& date);

// A manual clock installed for the test's lifetime.
class ClockFixture {
 public:
  explicit ClockFixture(FLQ::int64 start_s = 1797200000) : clock_(FLQ::timestamp(start_s, 0)) {
    FLQ::setClock(&clock_);
  }
  ~ClockFixture() { FLQ::setClock(nullptr); }
  FLQ::ManualClock& clock() { return clock_; }

 private:
  FLQ::ManualClock clock_;
};

}  // namespace shapeConstructor::testing
