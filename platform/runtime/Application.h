// The application host: builds the operators of a description, wires them, runs them, and shuts
// them down.
//
// Operators of one processing element are fused: a submit calls the consumer's handler directly.
// A stream between processing elements goes through a QueueConnection with its own thread.
// run() returns when every operator thread has ended and every connection is drained. A shutdown
// request (signal handler, failure) ends the sources; their final markers reach every operator
// (an input port without streams counts as final from the start), operator threads that are not
// sources end once their inputs are final and their work is done, connections drain, then
// prepareToShutdown() runs on every operator, each operator's metrics go to the log, and operators
// are destroyed in reverse order of construction. While running, the metrics also go to the log
// every metrics_interval_s of the description, on the machine's clock (a clock file does not
// drive it), marked "so far" so that the lines of the shutdown stay the final counts.
// Once a shutdown is requested, the log says how many records still wait in connections, again
// every kDrainReport while they drain with the operators still at work, and how long the drain
// took.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/runtime/AppDescription.h"
#include "platform/runtime/Connection.h"
#include "platform/runtime/Operator.h"
#include "platform/runtime/StartGate.h"

namespace FLQ {

// Thrown by Application's constructor when a stop was requested while it loaded the libraries or
// built the operators; what() says at which step ("while building operator NAME").
class StartStopped : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Application {
 public:
  // Loads the processing-element libraries, constructs and wires every operator. Throws
  // AppDescriptionError for a description that does not fit together (unknown kind, operator or
  // port, library not found) and the operator's exception when its construction fails.
  // A runtime constant that its operator refused (OperatorContext::refuseRTC: not of the form it
  // reads, or outside its range) is refused as AppDescriptionError at the constant's line, with
  // its value quoted and the form wanted, however the operator's construction ended.
  explicit Application(const AppDescription& description);
  // The same with the shutdown request of `shutdown`, which the host's signal handling may set
  // while the operators are built (it must outlive the application): the build stops before the
  // next library or operator and throws StartStopped, also when an operator's construction fails
  // after the request (an operator that waits while it is built, for a database say, looks at
  // ProcessingElement::getShutdownRequested and gives up).
  Application(const AppDescription& description, ShutdownSignal& shutdown);
  ~Application();

  // Runs to the end; returns true unless an operator failed or the stop lost records (then
  // "lumo: the stop lost records accepted but not stored: TABLE N, ..." on standard error).
  // Records given up whose work the next start does again are no loss: "lumo: WORK was cut by
  // the stop and runs again at the next start (records not processed: OPERATOR N, ...)".
  bool run();
  // May be called from any thread, and from a signal-watching thread.
  void requestShutdown() { shutdown_.request(); }
  ShutdownSignal& shutdownSignal() { return shutdown_; }

  // Folder searched for liblumo-pe-<name>.so and libflq-toolkit.so: the folder of the runtime
  // library itself (lib/ of the build or of an installed prefix), so that a program loads the
  // processing elements of its own tree.
  static std::string libraryDirectory();

 private:
  struct Node {
    std::unique_ptr<OperatorContext> context;
    std::unique_ptr<Operator> op;
    std::size_t pe;
  };
  Node& node(const PortRef& ref, int line, bool input);
  void build();
  void loadLibrary(const std::string& name, int line);
  // Throws StartStopped "while STEP" when a stop was requested.
  void stopIfAsked(const std::string& step) const;
  void computeThreading();
  // Starts the connections' and operators' threads and the runtime's own, the operators' held
  // until all are made. Throws FLQRuntimeException "cannot start a thread for ..." when one
  // cannot be made; the threads made then end at once and shutdownAll() joins them.
  void startThreads();
  void shutdownAll();
  // One line per operator: "operator NAME metrics: ..." at shutdown, "operator NAME metrics so
  // far: ..." while running. May run concurrently with the operators.
  void logMetrics(bool so_far) const;
  // From the shutdown request until run() has drained every connection: what is left, on the log.
  void reportDrain();
  // "; operators still at work: A, B" for the operators whose threads have not ended, or "".
  std::string stillWorking() const;
  // Says the records the operators gave up at the stop (ShutdownSignal::losses, and apart the
  // work the next start does again, ShutdownSignal::redone) on the log and standard error; false
  // when any was lost.
  bool reportLosses() const;
  void markDrained();

  static constexpr std::chrono::seconds kDrainReport{5};

  AppDescription description_;
  std::unique_ptr<ShutdownSignal> own_shutdown_;  // when none was given
  ShutdownSignal& shutdown_;
  InFlightCounter in_flight_;
  std::vector<std::unique_ptr<ProcessingElement>> pes_;
  std::vector<Node> nodes_;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::vector<std::pair<std::size_t, std::size_t>> fused_edges_;  // producer, consumer node
  std::vector<std::pair<std::size_t, std::size_t>>
      connection_edges_;  // consumer node per connection
  std::vector<std::thread> threads_;
  StartGate start_gate_;        // outlives threads_, which pass it
  std::thread metrics_thread_;  // while running, when the interval is not 0
  std::thread drain_thread_;    // while running
  std::mutex drain_mutex_;
  std::condition_variable drained_cv_;
  bool drained_ = false;  // guarded by drain_mutex_
  bool shut_down_ = false;
};

}  // namespace FLQ
