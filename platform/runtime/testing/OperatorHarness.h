// Test harness for one operator: constructs it with given runtime constants and port counts, feeds
// records and punctuation into its input ports, runs its threads, and captures everything it
// submits and everything written to the log and trace.
//
//   auto h = FLQ::testing::OperatorHarness::of<MyOperator>({.constants = {{"limit", "3"}}});
//   h->push(record, 0);
//   h->push(FLQ::Punctuation::FinalMarker, 0);
//   auto out = h->tuples<OutRecord>(0);
//
// Not thread-safe itself; operator threads submitting concurrently are captured under a lock.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/Log.h"
#include "platform/runtime/Operator.h"

namespace FLQ::testing {

struct HarnessOptions {
  std::string name = "op";
  std::map<std::string, std::string> constants;
  uint32 inputs = 1;
  uint32 outputs = 1;
  bool multiThreadedOnInputs = false;
  std::string dataDirectory = ".";
  // Captures log and trace records instead of writing them to standard error.
  bool captureLog = true;
};

// One submitted item: a record or a punctuation.
struct Event {
  std::shared_ptr<Tuple> tuple;
  std::optional<Punctuation> punct;
  bool isTuple() const { return tuple != nullptr; }
};

class OperatorHarness {
 public:
  using Factory = std::function<std::unique_ptr<Operator>(OperatorContext&)>;

  // Throws what the operator's constructor throws.
  OperatorHarness(Factory factory, HarnessOptions options);
  ~OperatorHarness();

  template <class Op>
  static std::unique_ptr<OperatorHarness> of(HarnessOptions options = {}) {
    return std::make_unique<OperatorHarness>(
        [](OperatorContext& c) { return std::make_unique<Op>(c); }, std::move(options));
  }
  // The operator kind registered under `kind`.
  static std::unique_ptr<OperatorHarness> ofKind(const std::string& kind, HarnessOptions options);

  void push(const Tuple& tuple, uint32 port = 0) { op_->deliver(tuple, port); }
  void push(Punctuation punct, uint32 port = 0) { op_->deliver(punct, port); }

  // Starts the operator threads and waits until they end (sources that end by themselves).
  void runThreads();
  // Starts the operator threads in the background; stopThreads requests shutdown and joins them.
  void startThreads();
  void stopThreads();
  void requestShutdown() { shutdown_.request(); }
  bool failed() const { return shutdown_.failed(); }
  // The records the operator reported lost at the stop, per table (ShutdownSignal::losses).
  std::map<std::string, long long> losses() const { return shutdown_.losses(); }

  Operator& op() { return *op_; }
  OperatorContext& context() { return *context_; }
  int64 metric(const std::string& name) const { return context_->getMetrics().valueOf(name); }

  // Everything submitted on output `port`, in order.
  std::vector<Event> events(uint32 port) const;
  // The records submitted on `port`, as type T.
  template <class T>
  std::vector<T> tuples(uint32 port = 0) const {
    std::vector<T> out;
    for (const Event& e : events(port)) {
      if (e.isTuple()) out.push_back(e.tuple->as<T>());
    }
    return out;
  }
  std::vector<Punctuation> punctuations(uint32 port = 0) const;
  // Waits up to `seconds` until `port` has seen at least `count` punctuations (operator threads
  // submitting in the background); returns whether it has.
  bool waitForPunctuations(std::size_t count, double seconds = 10, uint32 port = 0) const;
  // Compact trace of `port`: records as their text form, markers as W and F, separated by blanks.
  std::string describe(uint32 port = 0) const;
  void clearOutput();

  // Captured log and trace records.
  std::vector<LogRecord> logRecords() const;
  // Whether some captured record's text contains `fragment`.
  bool logged(const std::string& fragment) const;

 private:
  class Capture;
  ShutdownSignal shutdown_;
  std::unique_ptr<ProcessingElement> pe_;
  std::unique_ptr<OperatorContext> context_;
  std::vector<std::unique_ptr<Capture>> captures_;
  std::unique_ptr<Operator> op_;
  std::vector<std::thread> threads_;
  mutable std::mutex mutex_;
  std::vector<LogRecord> log_;
  bool capture_log_;
  LogHandler previous_handler_;
};

}  // namespace FLQ::testing
