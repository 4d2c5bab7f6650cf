// The operator base of the stream runtime.
//
// The runtime constructs an operator with its OperatorContext (name, runtime constants, port
// counts, processing element), wires its ports, calls allPortsReady() once, starts the threads it
// asked for with createThreads(), and hands it each record and punctuation with the input port
// index. Before destruction it calls prepareToShutdown().
//
// Punctuation rules applied by the runtime after the operator's own punctuation handler:
//  - window markers are not forwarded, unless the operator calls forwardWindowMarkers(true),
//    in which case each one is forwarded on every output as it arrives;
//  - an input port fed by several streams is final once every one of them has delivered its final
//    marker; the operator's punctuation handler sees that port's final marker once, then;
//  - each output gets one final marker once every input port is final (under the final-marker
//    mutex); an operator without inputs gets them on every output when its threads end.
//    setFinalMarkerInputs narrows the ports that count; setAutomaticFinalMarkers(false) leaves
//    final markers to the operator.
//
// Threads: handlers may run on several threads at once when isMultiThreadedOnInputs() is true; an
// operator with state then locks its FLQ::Mutex (AutoPortMutex locks only in that case).
// An exception that escapes a handler or an operator thread is logged with the operator's name
// (QDVMR5157E/QDVMR5158E) and stops the application.
#pragma once

#include <atomic>
#include <cctype>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/runtime/ConstantValue.h"
#include "platform/runtime/Errors.h"
#include "platform/runtime/Metric.h"
#include "platform/runtime/Mutex.h"
#include "platform/runtime/ParameterTable.h"
#include "platform/runtime/ProcessingElement.h"
#include "platform/runtime/Punctuation.h"
#include "platform/runtime/RuntimeMessages.h"
#include "platform/runtime/StartGate.h"
#include "platform/runtime/Tuple.h"

namespace FLQ {

// What the runtime hands an operator at construction.
class OperatorContext {
 public:
  OperatorContext(std::string name, std::string kind, std::map<std::string, std::string> constants,
                  uint32 inputs, uint32 outputs, ProcessingElement& pe)
      : name_(std::move(name)),
        kind_(std::move(kind)),
        constants_(std::move(constants)),
        inputs_(inputs),
        outputs_(outputs),
        pe_(&pe) {}

  const std::string& getName() const { return name_; }
  const std::string& getKind() const { return kind_; }
  uint32 getNumberOfInputPorts() const { return inputs_; }
  uint32 getNumberOfOutputPorts() const { return outputs_; }
  ProcessingElement& getPE() const { return *pe_; }
  OperatorMetrics& getMetrics() { return metrics_; }
  // The text of runtime constant `name`, or nullptr. Every name asked for is recorded, present or
  // not: after construction the application refuses any constant its operator never asked for
  // (a misspelt setting), so an operator reads all its constants, optional ones included, through
  // this (initRTC, getRTC, hasRTC call it) before its constructor returns. May be called from any
  // thread.
  const std::string* findRTC(const std::string& name) const {
    {
      std::lock_guard<std::mutex> lock(asked_mutex_);
      asked_.insert(name);
    }
    auto it = constants_.find(name);
    return it == constants_.end() ? nullptr : &it->second;
  }
  // Every constant given. Iterating it asks for nothing: an operator that takes a family of names
  // (Beacon's attr.NAME) asks for each one it uses with findRTC.
  const std::map<std::string, std::string>& constants() const { return constants_; }
  // The names asked for with findRTC so far.
  std::set<std::string> askedRTCs() const {
    std::lock_guard<std::mutex> lock(asked_mutex_);
    return asked_;
  }

  // The one way a runtime constant's text becomes a value, for the operator and for every class
  // that reads its constants (its database set-up, its settings helpers): `text` is the text of
  // constant `name` (findRTC's, or that of an older name standing in for it). Strings are taken as
  // written unless quoted (then the quotes and escapes are read); a number or a switch in double
  // quotes loses them first (descriptions hold many numbers as quoted texts); numbers are decimal,
  // `+` allowed; an empty or blank text is no number and no boolean. A text that is no T, or a
  // number outside `range`, is refused through refuseRTC with the form wanted (expectedForm).
  template <class T>
  T convertRTC(const std::string& name, std::string_view text) const {
    return parseRTC<T>(name, text, expectedForm<T>());
  }
  template <class T>
  T convertRTC(const std::string& name, std::string_view text,
               const ConstantRange<T>& range) const {
    const std::string expected = expectedForm(range);
    const T value = parseRTC<T>(name, text, expected);
    if (!range.contains(value)) refuseRTC(name, text, expected);
    return value;
  }
  // Constant `name` as a T (within `range` for a number), as convertRTC converts it. Throws
  // FLQRuntimeOperatorException "missing runtime constant 'NAME'" naming the operator when the
  // description does not give it.
  template <class T>
  T requiredRTC(const std::string& name) const {
    return convertRTC<T>(name, requiredText(name));
  }
  template <class T>
  T requiredRTC(const std::string& name, const ConstantRange<T>& range) const {
    return convertRTC<T>(name, requiredText(name), range);
  }
  // An optional constant: `fallback` when the description does not give it, else as requiredRTC.
  template <class T>
  T optionalRTC(const std::string& name, T fallback) const {
    const std::string* text = findRTC(name);
    return text == nullptr ? fallback : convertRTC<T>(name, *text);
  }
  template <class T>
  T optionalRTC(const std::string& name, T fallback, const ConstantRange<T>& range) const {
    const std::string* text = findRTC(name);
    return text == nullptr ? fallback : convertRTC<T>(name, *text, range);
  }
  // The text of constant `name`; throws as requiredRTC does when it is missing.
  const std::string& requiredText(const std::string& name) const;
  // Refuses constant `name` through refuseRTC, quoting the text the description gives it ("" when
  // none), for not being `expected`.
  [[noreturn]] void refuseGivenRTC(const std::string& name, const std::string& expected,
                                   const std::string& why = "") const {
    const std::string* text = findRTC(name);
    refuseRTC(name, text == nullptr ? std::string_view() : std::string_view(*text), expected, why);
  }
  // For a value read from constant `name` in a form of the operator's own: refuses it as above
  // when it is outside `range`.
  template <class T>
  void checkRTC(const std::string& name, T value, const ConstantRange<T>& range) const {
    if (!range.contains(value)) refuseGivenRTC(name, expectedForm(range));
  }
  // Refuses constant `name`, whose text is `text`, for not being `expected` ("a whole number from
  // 1 to 2147483647"): records the first refusal (refusedRTC), so that the application says it at
  // the constant's line in the description however the operator's construction then fails, and
  // throws FLQRuntimeConstantException "OPERATOR: runtime constant 'NAME' is "TEXT", not EXPECTED"
  // (`why`, when given, in place of the part after the name's closing quote: the conversion's own
  // message with its catalogue id). No text holds a secret's value.
  [[noreturn]] void refuseRTC(const std::string& name, std::string_view text,
                              const std::string& expected, const std::string& why = "") const;
  // Records the refusal as refuseRTC does, for an operator that throws a text of its own.
  void noteRefusedRTC(const std::string& name, std::string_view text,
                      const std::string& expected) const;
  // The first constant refused by refuseRTC or noteRefusedRTC, if any.
  struct RefusedRTC {
    std::string name;
    std::string value;  // empty for a secret constant
    std::string expected;
  };
  std::optional<RefusedRTC> refusedRTC() const {
    std::lock_guard<std::mutex> lock(asked_mutex_);
    return refused_;
  }
  bool isMultiThreadedOnInputs() const { return multi_threaded_; }
  void setMultiThreadedOnInputs(bool v) { multi_threaded_ = v; }

 private:
  std::string name_;
  std::string kind_;
  std::map<std::string, std::string> constants_;
  uint32 inputs_;
  uint32 outputs_;
  ProcessingElement* pe_;
  OperatorMetrics metrics_;
  bool multi_threaded_ = false;
  // `text` as a T, refused as not `expected` when it is none.
  template <class T>
  T parseRTC(const std::string& name, std::string_view text, const std::string& expected) const;

  mutable std::mutex asked_mutex_;
  mutable std::set<std::string> asked_;        // guarded by asked_mutex_
  mutable std::optional<RefusedRTC> refused_;  // guarded by asked_mutex_
};

template <class T>
T OperatorContext::parseRTC(const std::string& name, std::string_view text,
                            const std::string& expected) const {
  constexpr bool kString = std::is_same_v<T, rstring> || std::is_same_v<T, ustring>;
  std::string_view value = text;  // messages quote `text`, as the description gives it
  try {
    if constexpr (kString) {
      if (text.empty() || text.front() != '"') return T(std::string(text));
    } else if constexpr (std::is_arithmetic_v<T>) {
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      // The value reader gives an empty field the type's default; a setting left empty is a slip.
      if (value.find_first_not_of(" \t") == std::string_view::npos) {
        throw FLQRuntimeInvalidArgumentException("empty");
      }
    }
    return fromText<T>(value);
  } catch (const FLQRuntimeException& e) {
    // The parse error quotes the text, and even its column or a bad escape tells of a password.
    const std::string type = ValueTraits<T>::typeName();
    std::string why;
    if (isSecretRTC(name)) {
      why = " is not a valid " + type + " (its value is not shown)";
    } else if constexpr (kString) {
      why = " is not a valid " + type + ": " + e.what();
    } else {
      why = ": " + runtimeMessage("QDVMR5057E", {std::string(text), type});
    }
    refuseRTC(name, text, expected, why);
  }
}

// Where a stream delivers: an input port of a fused operator, or a connection to another PE.
class StreamReceiver {
 public:
  virtual ~StreamReceiver() = default;
  virtual void receive(const Tuple& tuple) = 0;
  virtual void receive(Punctuation punct) = 0;
};

class Operator {
 public:
  explicit Operator(OperatorContext& context);
  virtual ~Operator();
  Operator(const Operator&) = delete;
  Operator& operator=(const Operator&) = delete;

  const std::string& getName() const { return context_.getName(); }
  OperatorContext& getContext() const { return context_; }
  ProcessingElement& getPE() const { return context_.getPE(); }
  uint32 getNumberOfInputPorts() const { return context_.getNumberOfInputPorts(); }
  uint32 getNumberOfOutputPorts() const { return context_.getNumberOfOutputPorts(); }
  bool isMultiThreadedOnInputs() const { return context_.isMultiThreadedOnInputs(); }
  bool getShutdownRequested() const { return getPE().getShutdownRequested(); }
  // The operator's parameters, in the order it registered them (secrets redacted in text form).
  const ParameterTable& getParameters() const { return parameters_; }

  // Handlers, called by the runtime.
  virtual void allPortsReady() {}
  virtual void prepareToShutdown() {}
  virtual void process(const Tuple& tuple, uint32 port);
  virtual void process(const Punctuation& punct, uint32 port);
  // Body of operator thread `thread_index` (see createThreads).
  virtual void process(uint32 thread_index);

  // Emits on output `port`; the record is copied or delivered before the call returns.
  void submit(const Tuple& tuple, uint32 port);
  void submit(Punctuation punct, uint32 port);

  // State variables, written and read in declaration order.
  void checkpointStateVariables(ByteWriter& out) const;
  void restoreStateVariables(ByteReader& in);

  // --- Runtime side: wiring and delivery. Not for operator logic. ---
  void connectOutput(uint32 port, StreamReceiver& receiver);
  StreamReceiver& inputReceiver(uint32 port);
  // Counts one more stream into input `port`; the port is final when each has sent its final
  // marker.
  void addInputStream(uint32 port);
  // Delivers a final marker into every input port that no stream feeds, so that the operator's
  // final markers do not wait for a producer that does not exist.
  void closeUnconnectedInputs();
  uint32 threadCount() const { return thread_count_; }
  // Starts the operator threads asked for with createThreads, appending each to `threads` as it is
  // made. Each waits at `gate` (nullptr: none), then runs process(index) with failure reporting, or
  // ends at once when the gate is called off; after the last one that ran ends, an operator
  // without inputs emits its final markers. Throws FLQRuntimeException "cannot start a thread for
  // operator NAME: REASON" when the system makes no more threads; those made stay in `threads`.
  void startThreads(std::vector<std::thread>& threads, StartGate* gate);
  // The same without a gate, for drivers of one operator (harnesses, benchmarks).
  std::vector<std::thread> startThreads();
  // Whether one of those threads has not ended yet. Safe from any thread.
  bool threadsRunning() const { return threads_running_.load() > 0; }
  void deliver(const Tuple& tuple, uint32 port);
  void deliver(Punctuation punct, uint32 port);
  // Records delivered to the operator and records it submitted, counted by the runtime so that a
  // run can be accounted for per operator (logged with the metrics at shutdown).
  uint64 tuplesProcessed() const { return tuples_processed_.load(std::memory_order_relaxed); }
  uint64 tuplesSubmitted() const { return tuples_submitted_.load(std::memory_order_relaxed); }

 protected:
  // Reads runtime constant `name` into `value`. A missing constant throws
  // FLQRuntimeOperatorException naming the operator and the constant; a text that is no value of
  // T is refused as OperatorContext::convertRTC says (FLQRuntimeConstantException, quoting the
  // text unless the constant is secret). Strings are taken as written unless quoted.
  template <class T>
  void initRTC(const std::string& name, T& value) const;
  template <class T>
  T getRTC(const std::string& name) const {
    T v{};
    initRTC(name, v);
    return v;
  }
  // The same for a number bounded to `range` (OperatorContext::convertRTC).
  template <class T>
  T getRTC(const std::string& name, const ConstantRange<T>& range) const {
    return context_.requiredRTC<T>(name, range);
  }
  // An optional constant: `fallback` when the description does not give it.
  template <class T>
  T getRTC(const std::string& name, T fallback, const ConstantRange<T>& range) const {
    return context_.optionalRTC<T>(name, fallback, range);
  }
  bool hasRTC(const std::string& name) const { return context_.findRTC(name) != nullptr; }

  // Registers a state variable; call in declaration order from the constructor.
  template <class T>
  void declareStateVariable(const std::string& name, T& variable) {
    state_.push_back({name, &ValueTypeOf<T>::instance(), &variable});
  }

  // Asks for `count` operator threads, started after allPortsReady; call from the constructor.
  void createThreads(uint32 count) { thread_count_ = count; }
  void forwardWindowMarkers(bool on) { forward_window_markers_ = on; }
  void setAutomaticFinalMarkers(bool on) { automatic_final_markers_ = on; }
  // Only these input ports count towards the outputs' final markers; final markers on the others
  // still reach the punctuation handler. Call from the constructor.
  void setFinalMarkerInputs(const std::vector<uint32>& ports);
  Metric& getCustomMetric(const std::string& name) {
    return context_.getMetrics().getCustomMetricByName(name);
  }

  ParameterTable parameters_;

 private:
  class Input;
  struct StateVariable {
    std::string name;
    const ValueType* type;
    void* value;
  };
  void runThread(uint32 index, StartGate* gate);
  void checkOutput(uint32 port) const;
  void reportFailure(const std::exception* e);
  void submitFinalMarkers();
  // Counts a final marker on `port`; true when it makes the port final.
  bool countFinalMarker(uint32 port);
  void handleFinalMarker(uint32 port);

  OperatorContext& context_;
  std::vector<std::unique_ptr<Input>> inputs_;
  std::vector<std::vector<StreamReceiver*>> outputs_;
  std::vector<StateVariable> state_;
  uint32 thread_count_ = 0;
  bool forward_window_markers_ = false;
  bool automatic_final_markers_ = true;

  std::mutex final_marker_mutex_;
  std::vector<uint32> streams_in_;  // streams wired into each input port
  std::vector<uint32> finals_in_;   // final markers received on each input port
  std::vector<bool> final_seen_;    // input port final
  std::vector<bool> final_counts_;  // input port counts for the outputs' final markers
  bool finals_sent_ = false;
  std::atomic<uint32> threads_running_{0};  // written under final_marker_mutex_
  std::atomic<uint64> tuples_processed_{0};
  std::atomic<uint64> tuples_submitted_{0};
};

template <class T>
void Operator::initRTC(const std::string& name, T& value) const {
  value = context_.requiredRTC<T>(name);
}

// Operator kinds by name; processing elements register theirs when loaded.
class OperatorRegistry {
 public:
  using Factory = std::function<std::unique_ptr<Operator>(OperatorContext&)>;
  static OperatorRegistry& instance();
  void add(const std::string& kind, Factory factory);
  const Factory* find(const std::string& kind) const;
  // Every kind registered so far, for the message about an unknown one.
  std::set<std::string> kinds() const;

 private:
  std::map<std::string, Factory> kinds_;
};

}  // namespace FLQ

#define FLQ_CONCAT_INNER(a, b) a##b
#define FLQ_CONCAT(a, b) FLQ_CONCAT_INNER(a, b)
// Registers operator class `Class` under the kind name `Kind` when its library is loaded.
#define FLQ_REGISTER_OPERATOR(Kind, Class)                                        \
  static const bool FLQ_CONCAT(flq_registered_operator_, __LINE__) = [] {         \
    ::FLQ::OperatorRegistry::instance().add(                                      \
        Kind, [](::FLQ::OperatorContext& c) -> std::unique_ptr<::FLQ::Operator> { \
          return std::make_unique<Class>(c);                                      \
        });                                                                       \
    return true;                                                                  \
  }()
