/*
 * Wraps one operator for tests: the constructor builds the processing element, the context and the
 * operator, then attaches one Capture per output port before calling allPortsReady. Every Capture
 * and the log handler append under the harness's one mutex, so operator threads can submit or log
 * while a test reads; each accessor returns a copy taken under that lock. Threads either run to
 * their end in runThreads or run in the background between startThreads and stopThreads. The
 * destructor undoes this in order: threads joined, operator told to shut down and destroyed,
 * previous log handler restored.
 */
#include "platform/runtime/testing/OperatorHarness.h"

#include <chrono>

namespace FLQ::testing {

// Collects what one output port submits. It locks the harness's mutex rather than its own, so
// events(), clearOutput() and the log share one lock. Each record is cloned into a shared_ptr, so
// Events can be copied out freely.
class OperatorHarness::Capture final : public StreamReceiver {
 public:
  Capture(std::mutex& mutex) : mutex_(mutex) {}
  void receive(const Tuple& tuple) override {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({std::shared_ptr<Tuple>(tuple.clone()), std::nullopt});
  }
  void receive(Punctuation punct) override {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({nullptr, punct});
  }
  // Public so the harness can copy and clear it; touched only while holding mutex_.
  std::vector<Event> events_;

 private:
  std::mutex& mutex_;
};

OperatorHarness::OperatorHarness(Factory factory, HarnessOptions options)
    : capture_log_(options.captureLog) {
  if (capture_log_) {
    // The handler captures this, so it must be replaced before the harness is gone: on a failed
    // construction below and in the destructor.
    previous_handler_ = setLogHandler([this](const LogRecord& r) {
      std::lock_guard<std::mutex> lock(mutex_);
      log_.push_back(r);
    });
  }
  // The processing element and context exist before the factory runs, because the operator is
  // constructed against the context.
  pe_ = std::make_unique<ProcessingElement>("harness", options.dataDirectory, shutdown_);
  context_ = std::make_unique<OperatorContext>(options.name, "harness", options.constants,
                                               options.inputs, options.outputs, *pe_);
  context_->setMultiThreadedOnInputs(options.multiThreadedOnInputs);
  try {
    op_ = factory(*context_);
  } catch (...) {
    // The destructor does not run when the constructor throws, so the handler pointing at this
    // harness is removed here before rethrowing.
    if (capture_log_) setLogHandler(std::move(previous_handler_));
    throw;
  }
  // Ports are connected before allPortsReady, so nothing the operator submits from then on goes
  // uncaptured.
  for (uint32 p = 0; p < options.outputs; ++p) {
    captures_.push_back(std::make_unique<Capture>(mutex_));
    op_->connectOutput(p, *captures_.back());
  }
  op_->allPortsReady();
}

OperatorHarness::~OperatorHarness() {
  // Background threads are joined before prepareToShutdown, so none is still running while the
  // operator shuts down.
  stopThreads();
  op_->prepareToShutdown();
  // Destroyed before the log handler is restored, so anything logged while the operator goes is
  // still captured.
  op_.reset();
  if (capture_log_) setLogHandler(std::move(previous_handler_));
}

std::unique_ptr<OperatorHarness> OperatorHarness::ofKind(const std::string& kind,
                                                         HarnessOptions options) {
  const OperatorRegistry::Factory* f = OperatorRegistry::instance().find(kind);
  if (f == nullptr) throw FLQRuntimeOperatorException("unknown operator kind '" + kind + "'");
  return std::make_unique<OperatorHarness>(*f, std::move(options));
}

void OperatorHarness::runThreads() {
  // Joined here and never stored in threads_, so a later stopThreads does nothing for them.
  for (std::thread& t : op_->startThreads()) t.join();
}

void OperatorHarness::startThreads() { threads_ = op_->startThreads(); }

void OperatorHarness::stopThreads() {
  // Nothing to stop unless startThreads ran; then shutdown is not requested.
  if (threads_.empty()) return;
  shutdown_.request();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

std::vector<Event> OperatorHarness::events(uint32 port) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // at() throws std::out_of_range for a port at or past the output count.
  return captures_.at(port)->events_;
}

std::vector<Punctuation> OperatorHarness::punctuations(uint32 port) const {
  std::vector<Punctuation> out;
  for (const Event& e : events(port)) {
    if (!e.isTuple()) out.push_back(*e.punct);
  }
  return out;
}

bool OperatorHarness::waitForPunctuations(std::size_t count, double seconds, uint32 port) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // Polls every 5 ms, copying the port's events each time; a count already reached returns true at
  // once, even with 0 seconds.
  while (punctuations(port).size() < count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string OperatorHarness::describe(uint32 port) const {
  std::string out;
  for (const Event& e : events(port)) {
    if (!out.empty()) out += ' ';
    if (e.isTuple())
      out += e.tuple->toString();
    else
      out += *e.punct == Punctuation::WindowMarker ? "W" : "F";
  }
  return out;
}

void OperatorHarness::clearOutput() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Clears every port; captured log records stay.
  for (auto& c : captures_) c->events_.clear();
}

std::vector<LogRecord> OperatorHarness::logRecords() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

bool OperatorHarness::logged(const std::string& fragment) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const LogRecord& r : log_) {
    // Plain substring match, case-sensitive, over the text field only.
    if (r.text.find(fragment) != std::string::npos) return true;
  }
  return false;
}

}  // namespace FLQ::testing
