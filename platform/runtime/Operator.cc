/*
 * Runs an operator's stream plumbing. Each input port gets an Input receiver that feeds deliver,
 * which counts the tuple, calls process and turns any exception into a failure report. Submits go
 * to every receiver connected to the port. Final markers are counted per input port against the
 * streams wired to it. Once every counting port has ended, or the last thread of an operator
 * without inputs returns, one final marker goes out on each output. Runtime-constant refusals,
 * port locking and the kind registry live here too.
 */
#include "platform/runtime/Operator.h"

#include <algorithm>

namespace FLQ {

class Operator::Input final : public StreamReceiver {
 public:
  Input(Operator& op, uint32 port) : op_(op), port_(port) {}
  void receive(const Tuple& tuple) override { op_.deliver(tuple, port_); }
  void receive(Punctuation punct) override { op_.deliver(punct, port_); }

 private:
  Operator& op_;
  uint32 port_;
};

void OperatorContext::noteRefusedRTC(const std::string& name, std::string_view text,
                                     const std::string& expected) const {
  std::lock_guard<std::mutex> lock(asked_mutex_);
  // Only the first refusal is kept, and a secret constant's text is stored empty.
  if (!refused_) refused_ = RefusedRTC{name, isSecretRTC(name) ? "" : std::string(text), expected};
}

void OperatorContext::refuseRTC(const std::string& name, std::string_view text,
                                const std::string& expected, const std::string& why) const {
  noteRefusedRTC(name, text, expected);
  // The message uses the caller's `why` when one is given. Otherwise a secret constant is reported
  // without its value, and any other quotes its text before ", not " and the expected kind.
  const bool secret = isSecretRTC(name);
  std::string what = "runtime constant '" + name + "'";
  if (!why.empty()) {
    what += why;
  } else if (secret) {
    what += " is not " + expected + " (its value is not shown)";
  } else {
    what += " is ";
    writeQuoted(what, text);
    what += ", not " + expected;
  }
  throw FLQRuntimeConstantException(what, name_, name, secret ? "" : std::string(text), expected);
}

// Every input port starts with no wired streams, no final markers seen and counting toward the
// operator's end. One Input is made per port, living as long as the operator.
Operator::Operator(OperatorContext& context)
    : context_(context),
      outputs_(context.getNumberOfOutputPorts()),
      streams_in_(context.getNumberOfInputPorts(), 0),
      finals_in_(context.getNumberOfInputPorts(), 0),
      final_seen_(context.getNumberOfInputPorts(), false),
      final_counts_(context.getNumberOfInputPorts(), true) {
  for (uint32 p = 0; p < context.getNumberOfInputPorts(); ++p) {
    inputs_.push_back(std::make_unique<Input>(*this, p));
  }
}

Operator::~Operator() = default;

const std::string& OperatorContext::requiredText(const std::string& name) const {
  const std::string* text = findRTC(name);
  if (text == nullptr) {
    throw FLQRuntimeOperatorException("missing runtime constant '" + name + "'", name_);
  }
  return *text;
}

StreamReceiver& Operator::inputReceiver(uint32 port) { return *inputs_.at(port); }

void Operator::addInputStream(uint32 port) {
  std::lock_guard<std::mutex> lock(final_marker_mutex_);
  ++streams_in_.at(port);
}

void Operator::closeUnconnectedInputs() {
  for (uint32 p = 0; p < streams_in_.size(); ++p) {
    // A port with no wired stream gets its final marker here, so the wait for every port's end can
    // complete.
    if (streams_in_[p] == 0) deliver(Punctuation::FinalMarker, p);
  }
}

void Operator::process(const Tuple&, uint32) {}
void Operator::process(const Punctuation&, uint32) {}
void Operator::process(uint32) {}

void Operator::connectOutput(uint32 port, StreamReceiver& receiver) {
  outputs_.at(port).push_back(&receiver);
}

// An output the description did not give the operator (an unwired port counts only when declared
// with `outputs`) stops the operator with its name instead of writing past the port table.
void Operator::checkOutput(uint32 port) const {
  if (port >= outputs_.size()) {
    throw FLQRuntimeOperatorException("submit on output port " + std::to_string(port) + " of " +
                                          std::to_string(outputs_.size()) +
                                          " (declare the operator's outputs in the description)",
                                      getName());
  }
}

void Operator::submit(const Tuple& tuple, uint32 port) {
  checkOutput(port);
  // Counted once per call, however many receivers the port feeds, none included.
  tuples_submitted_.fetch_add(1, std::memory_order_relaxed);
  for (StreamReceiver* r : outputs_[port]) r->receive(tuple);
}

void Operator::submit(Punctuation punct, uint32 port) {
  checkOutput(port);
  for (StreamReceiver* r : outputs_[port]) r->receive(punct);
}

void Operator::reportFailure(const std::exception* e) {
  if (e) {
    std::string what = e->what();
    getPE().reportFailure(getName(), &what);
  } else {
    getPE().reportFailure(getName(), nullptr);
  }
}

void Operator::deliver(const Tuple& tuple, uint32 port) {
  tuples_processed_.fetch_add(1, std::memory_order_relaxed);
  try {
    process(tuple, port);
  } catch (const std::exception& e) {
    reportFailure(&e);
  } catch (...) {
    reportFailure(nullptr);
  }
}

// A port without wired streams (an operator driven directly, as in tests) is final at its first
// final marker.
bool Operator::countFinalMarker(uint32 port) {
  std::lock_guard<std::mutex> lock(final_marker_mutex_);
  if (port >= finals_in_.size()) return true;
  // A port ends when its markers reach its wired streams. With 3 streams the third marker returns
  // true; with none, max gives 1, so the first does.
  return ++finals_in_[port] == std::max<uint32>(streams_in_[port], 1);
}

void Operator::deliver(Punctuation punct, uint32 port) {
  // A final marker that is not the last one expected on its port is swallowed: neither process nor
  // the outputs see it.
  if (punct == Punctuation::FinalMarker && !countFinalMarker(port)) return;
  try {
    process(punct, port);
  } catch (const std::exception& e) {
    reportFailure(&e);
  } catch (...) {
    reportFailure(nullptr);
  }
  // Window markers go to every output only when forwarding is on. Any other punctuation reaches
  // handleFinalMarker, even when process threw.
  if (punct == Punctuation::WindowMarker) {
    if (forward_window_markers_) {
      for (uint32 p = 0; p < outputs_.size(); ++p) submit(Punctuation::WindowMarker, p);
    }
  } else {
    handleFinalMarker(port);
  }
}

void Operator::handleFinalMarker(uint32 port) {
  if (!automatic_final_markers_) return;
  std::lock_guard<std::mutex> lock(final_marker_mutex_);
  // The port is marked, and the method returns while any counting port has not ended; ports
  // excluded by setFinalMarkerInputs are not waited for.
  if (port < final_seen_.size()) final_seen_[port] = true;
  for (std::size_t p = 0; p < final_seen_.size(); ++p) {
    if (final_counts_[p] && !final_seen_[p]) return;
  }
  submitFinalMarkers();
}

void Operator::setFinalMarkerInputs(const std::vector<uint32>& ports) {
  // Afterwards only the listed ports count toward the operator's end; by default all do.
  std::fill(final_counts_.begin(), final_counts_.end(), false);
  for (uint32 p : ports) final_counts_.at(p) = true;
}

// Caller holds final_marker_mutex_.
void Operator::submitFinalMarkers() {
  // Both the last input marker and the last thread's end lead here; the flag sends the final
  // markers at most once.
  if (finals_sent_) return;
  finals_sent_ = true;
  for (uint32 p = 0; p < outputs_.size(); ++p) submit(Punctuation::FinalMarker, p);
}

void Operator::startThreads(std::vector<std::thread>& threads, StartGate* gate) {
  {
    std::lock_guard<std::mutex> lock(final_marker_mutex_);
    // The count is set before any thread starts, so a thread that ends at once cannot bring it to
    // zero while others are still to be created.
    threads_running_ = thread_count_;
  }
  try {
    for (uint32 i = 0; i < thread_count_; ++i) {
      threads.emplace_back([this, i, gate] { runThread(i, gate); });
    }
  } catch (const std::system_error& e) {
    // A thread that cannot be created is reported naming the operator; threads already created
    // stay in `threads`.
    throw threadNotStarted("operator " + getName(), e);
  }
}

std::vector<std::thread> Operator::startThreads() {
  std::vector<std::thread> threads;
  startThreads(threads, nullptr);
  return threads;
}

void Operator::runThread(uint32 index, StartGate* gate) {
  // A gate that refuses ends the thread without running process or counting down threads_running_.
  if (gate != nullptr && !gate->pass()) return;
  try {
    process(index);
  } catch (const std::exception& e) {
    reportFailure(&e);
  } catch (...) {
    reportFailure(nullptr);
  }
  std::lock_guard<std::mutex> lock(final_marker_mutex_);
  // Only an operator without inputs ends through its threads: when the last one returns, its final
  // markers go out.
  if (--threads_running_ == 0 && inputs_.empty() && automatic_final_markers_) submitFinalMarkers();
}

void Operator::checkpointStateVariables(ByteWriter& out) const {
  // Variables are written in the order of state_, the order restoreStateVariables reads them back,
  // so both must see the same list.
  for (const StateVariable& v : state_) v.type->write(out, v.value);
}

void Operator::restoreStateVariables(ByteReader& in) {
  for (const StateVariable& v : state_) v.type->read(in, v.value);
}

AutoPortMutex::AutoPortMutex(Mutex& m, const Operator& op)
    : m_(op.isMultiThreadedOnInputs() ? &m : nullptr) {
  if (m_) m_->lock();
}

AutoPortMutex::~AutoPortMutex() {
  if (m_) m_->unlock();
}

OperatorRegistry& OperatorRegistry::instance() {
  static OperatorRegistry registry;
  return registry;
}

void OperatorRegistry::add(const std::string& kind, Factory factory) {
  // Adding a kind again replaces its earlier factory.
  kinds_[kind] = std::move(factory);
}

const OperatorRegistry::Factory* OperatorRegistry::find(const std::string& kind) const {
  auto it = kinds_.find(kind);
  return it == kinds_.end() ? nullptr : &it->second;
}

std::set<std::string> OperatorRegistry::kinds() const {
  std::set<std::string> names;
  for (const auto& [kind, factory] : kinds_) names.insert(kind);
  return names;
}

}  // namespace FLQ
