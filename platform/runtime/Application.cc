#include "platform/runtime/Application.h"

#include <dlfcn.h>

#include <cassert>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "platform/runtime/ConstantCheck.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/StartGate.h"
#include "platform/runtime/Time.h"

namespace FLQ {

std::string Application::libraryDirectory() {
  // The folder of the runtime library, found through the program's run path relative to itself.
  Dl_info info{};
  const int found = dladdr(reinterpret_cast<void*>(&Application::libraryDirectory), &info);
  assert(found != 0 && info.dli_fname != nullptr && "dladdr names every loaded object's file");
  (void)found;
  return std::filesystem::path(info.dli_fname).parent_path().string();
}

void Application::loadLibrary(const std::string& name, int line) {
  std::string path = libraryDirectory() + "/liblumo-pe-" + name + ".so";
  // RTLD_GLOBAL: a library loaded by a processing element (the forecast library) resolves its
  // logging symbols through the logging library that the processing element loads.
  if (dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL) == nullptr) {
    throw AppDescriptionError(description_.where(line) + ": processing element library '" + name +
                              "' did not load: " + dlerror());
  }
}

Application::Application(const AppDescription& description)
    : description_(description),
      own_shutdown_(std::make_unique<ShutdownSignal>()),
      shutdown_(*own_shutdown_) {
  build();
}

Application::Application(const AppDescription& description, ShutdownSignal& shutdown)
    : description_(description), shutdown_(shutdown) {
  build();
}

void Application::stopIfAsked(const std::string& step) const {
  if (shutdown_.requested()) throw StartStopped("stopped during the start, while " + step);
}

void Application::build() {
  std::string toolkit = libraryDirectory() + "/libflq-toolkit.so";
  if (std::filesystem::exists(toolkit)) dlopen(toolkit.c_str(), RTLD_NOW | RTLD_GLOBAL);

  // Port counts not given: one more than the highest port the streams use.
  std::map<std::string, std::pair<uint32, uint32>> used;
  for (const StreamDescription& s : description_.streams) {
    auto& from = used[s.from.op];
    from.second = std::max(from.second, s.from.port + 1);
    auto& to = used[s.to.op];
    to.first = std::max(to.first, s.to.port + 1);
  }

  // Every library first: an operator may submit record types that another element's library holds.
  for (const ProcessingElementDescription& pe : description_.processing_elements) {
    for (const std::string& lib : pe.libraries) {
      stopIfAsked("loading the library " + lib);
      loadLibrary(lib, pe.line);
    }
  }
  std::set<std::string> names;
  for (const ProcessingElementDescription& pe : description_.processing_elements) {
    pes_.push_back(
        std::make_unique<ProcessingElement>(pe.name, description_.data_directory, shutdown_));
    for (const OperatorDescription& od : pe.operators) {
      if (!names.insert(od.name).second) {
        throw AppDescriptionError(description_.where(od.line) + ": operator '" + od.name +
                                  "' is declared twice");
      }
      const OperatorRegistry::Factory* factory = OperatorRegistry::instance().find(od.kind);
      if (factory == nullptr) {
        const std::string hint = didYouMean(od.kind, OperatorRegistry::instance().kinds());
        throw AppDescriptionError(
            description_.where(od.line) + ": unknown operator kind '" + od.kind + "'" +
            (hint.empty() ? " (is its processing-element library listed?)" : hint));
      }
      stopIfAsked("building operator " + od.name);
      Node n;
      n.pe = pes_.size() - 1;
      n.context = std::make_unique<OperatorContext>(
          od.name, od.kind, od.constants, od.inputs.value_or(used[od.name].first),
          od.outputs.value_or(used[od.name].second), *pes_.back());
      try {
        n.op = (*factory)(*n.context);
      } catch (const PartThreadNotStarted& e) {
        throw FLQRuntimeException("cannot start a thread for operator " + od.name + " (" +
                                  e.part() + "): " + e.reason());
      } catch (const std::exception&) {
        // An operator that waited while it was built (a database at start) gives up at a stop.
        stopIfAsked("building operator " + od.name);
        refuseMisspeltConstants(*n.context, description_);
        refuseConstantValue(*n.context, description_);
        throw;
      }
      refuseConstantValue(*n.context, description_);
      nodes_.push_back(std::move(n));
    }
  }

  for (const StreamDescription& s : description_.streams) {
    Node& from = node(s.from, s.line, false);
    Node& to = node(s.to, s.line, true);
    std::size_t from_index = &from - nodes_.data();
    std::size_t to_index = &to - nodes_.data();
    to.op->addInputStream(s.to.port);
    if (from.pe == to.pe) {
      from.op->connectOutput(s.from.port, to.op->inputReceiver(s.to.port));
      fused_edges_.emplace_back(from_index, to_index);
    } else {
      auto c = std::make_unique<QueueConnection>(to.op->inputReceiver(s.to.port), in_flight_);
      from.op->connectOutput(s.from.port, c->producerSide());
      connection_edges_.emplace_back(connections_.size(), to_index);
      connections_.push_back(std::move(c));
    }
  }
  computeThreading();
  for (const Node& n : nodes_) refuseUnreadConstants(*n.context, description_);
}

Application::~Application() { shutdownAll(); }

Application::Node& Application::node(const PortRef& ref, int line, bool input) {
  for (Node& n : nodes_) {
    if (n.context->getName() != ref.op) continue;
    uint32 ports = input ? n.context->getNumberOfInputPorts() : n.context->getNumberOfOutputPorts();
    if (ref.port >= ports) {
      throw AppDescriptionError(description_.where(line) + ": operator '" + ref.op + "' has no " +
                                (input ? "input" : "output") + " port " + std::to_string(ref.port));
    }
    return n;
  }
  std::set<std::string> names;
  for (const Node& n : nodes_) names.insert(n.context->getName());
  throw AppDescriptionError(description_.where(line) + ": no operator named '" + ref.op + "'" +
                            didYouMean(ref.op, names));
}

// An operator's inputs are served on several threads when records reach it from more than one
// origin: an operator thread or a connection thread, carried along fused streams.
void Application::computeThreading() {
  std::vector<std::set<std::size_t>> origins(nodes_.size());
  std::vector<bool> multi(nodes_.size(), false);
  std::size_t next_origin = 0;
  std::vector<std::set<std::size_t>> emits(nodes_.size());  // origins an operator submits on
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    if (nodes_[i].op->threadCount() > 0) {
      emits[i].insert(next_origin++);
      if (nodes_[i].op->threadCount() > 1) emits[i].insert(next_origin++);
    }
  }
  for (const auto& [connection, consumer] : connection_edges_) {
    origins[consumer].insert(next_origin + connection);
  }
  bool changed = true;
  while (changed) {
    changed = false;
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      for (std::size_t o : origins[i]) changed |= emits[i].insert(o).second;
    }
    for (const auto& [producer, consumer] : fused_edges_) {
      for (std::size_t o : emits[producer]) changed |= origins[consumer].insert(o).second;
    }
  }
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    nodes_[i].context->setMultiThreadedOnInputs(origins[i].size() > 1);
  }
}

// Shutdown runs in dataflow order: a shutdown request ends the sources, whose final markers travel
// through every fused stream and connection; an operator thread that is not a source (a database
// writer) ends once its inputs are final and what it accepted is written. So joining every thread
// and then waiting for the connections to drain leaves no record behind.
bool Application::run() {
  for (Node& n : nodes_) n.op->allPortsReady();
  for (Node& n : nodes_) n.op->closeUnconnectedInputs();
  startThreads();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  // Deliveries into operators without threads of their own may still be running.
  in_flight_.waitIdle();
  markDrained();
  shutdownAll();
  const bool nothing_lost = reportLosses();
  return !shutdown_.failed() && nothing_lost;
}

// Every thread is made before any operator works: a process short of threads (an address-space or
// process limit) then refuses the start with the reason, and the operator threads already made end
// at once instead of waiting for sources that never started.
void Application::startThreads() {
  try {
    for (const auto& [connection, consumer] : connection_edges_) {
      try {
        connections_[connection]->start();
      } catch (const std::system_error& e) {
        throw threadNotStarted("the stream into operator " + nodes_[consumer].context->getName(),
                               e);
      }
    }
    for (Node& n : nodes_) n.op->startThreads(threads_, &start_gate_);
    try {
      // A lumo that runs for days is watched by its metrics, not only accounted for at its end.
      // The interval is the watcher's, so it runs on the machine's clock: on a replay's clock at
      // 60 times real time the lines would fill most of the log.
      if (description_.metrics_interval_s > 0) {
        const std::chrono::nanoseconds interval(nanosFromSeconds(description_.metrics_interval_s));
        metrics_thread_ = std::thread([this, interval] {
          while (!shutdown_.waitFor(interval)) logMetrics(true);
        });
      }
      drain_thread_ = std::thread([this] { reportDrain(); });
    } catch (const std::system_error& e) {
      throw threadNotStarted("the runtime's reports", e);
    }
  } catch (...) {
    start_gate_.open(false);
    throw;
  }
  start_gate_.open(true);
}

void Application::shutdownAll() {
  if (shut_down_) return;
  shut_down_ = true;
  shutdown_.request(shutdown_.failed());
  if (metrics_thread_.joinable()) metrics_thread_.join();
  markDrained();
  if (drain_thread_.joinable()) drain_thread_.join();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  for (auto& c : connections_) c->stop();
  for (Node& n : nodes_) {
    try {
      n.op->prepareToShutdown();
    } catch (const std::exception& e) {
      std::string what = e.what();
      pes_[n.pe]->reportFailure(n.context->getName(), &what);
    }
  }
  logMetrics(false);
  while (!nodes_.empty()) nodes_.pop_back();
  connections_.clear();
}

// A stop under load drains what the connections hold into writers slower than the sources, which
// takes seconds to minutes; without these lines such a stop cannot be told from a hung one. A run
// whose sources ended by themselves is drained before the request and says nothing.
void Application::reportDrain() {
  while (!shutdown_.waitFor(std::chrono::hours(1))) {
  }
  const auto requested = std::chrono::steady_clock::now();
  auto seconds = [&requested] {
    char text[32];
    std::snprintf(
        text, sizeof text, "%.1f",
        std::chrono::duration<double>(std::chrono::steady_clock::now() - requested).count());
    return std::string(text);
  };
  auto report = [this](const std::string& text) {
    write_log(L_INFO, flqAppLogAspect("flq_shutdown"), "Application", __FILE__, __LINE__, text);
  };
  std::unique_lock<std::mutex> lock(drain_mutex_);
  if (drained_) return;
  report("shutting down: " + std::to_string(in_flight_.count()) +
         " records wait in the connections between processing elements, each is delivered "
         "before the application stops");
  while (!drained_cv_.wait_for(lock, kDrainReport, [this] { return drained_; })) {
    report("shutting down for " + seconds() + " s: " + std::to_string(in_flight_.count()) +
           " records still wait in the connections between processing elements" + stillWorking());
  }
  report("shutting down: drained in " + seconds() + " s");
}

// A writer held up by its database is what keeps a stop from ending, not the connections; the
// operator must be named for the stop to be told from a hung one, and the right database looked at.
std::string Application::stillWorking() const {
  std::string names;
  for (const Node& n : nodes_) {
    if (n.op->threadsRunning()) names += (names.empty() ? "" : ", ") + n.context->getName();
  }
  return names.empty() ? "" : "; operators still at work: " + names;
}

// What the stop cost goes to standard error as well as the log: a stop that gave up accepted
// records must not look like a clean one to whoever started lumo. Work that the next start does
// again (the day's refresh) is said as such and costs nothing: an exit status of 1 tells a
// service's monitoring that data was lost.
bool Application::reportLosses() const {
  auto counts = [](const std::map<std::string, long long>& per_what) {
    std::string text;
    for (const auto& [what, count] : per_what) {
      text += (text.empty() ? " " : ", ") + what + " " + std::to_string(count);
    }
    return text;
  };
  auto say = [](int level, const std::string& text) {
    write_log(level, flqAppLogAspect("flq_shutdown"), "Application", __FILE__, __LINE__, text);
    std::fprintf(stderr, "lumo: %s\n", text.c_str());
  };
  for (const auto& [work, per_operator] : shutdown_.redone()) {
    say(L_INFO,
        work + " was cut by the stop and runs again at the next start (records not processed:" +
            counts(per_operator) + ")");
  }
  const std::map<std::string, long long> losses = shutdown_.losses();
  if (losses.empty()) return true;
  say(L_ERROR, "the stop lost records accepted but not stored:" + counts(losses));
  return false;
}

void Application::markDrained() {
  {
    std::lock_guard<std::mutex> lock(drain_mutex_);
    drained_ = true;
  }
  drained_cv_.notify_all();
}

// One line per operator, so that a run can be accounted for from its log: its own metrics, then
// the records the runtime delivered to it and those it submitted.
void Application::logMetrics(bool so_far) const {
  for (const Node& n : nodes_) {
    if (!n.op) continue;
    std::string text;
    for (const auto& [name, value] : n.context->getMetrics().snapshot()) {
      text += name + "=" + std::to_string(value) + ", ";
    }
    text += "nTuplesProcessed=" + std::to_string(n.op->tuplesProcessed()) +
            ", nTuplesSubmitted=" + std::to_string(n.op->tuplesSubmitted());
    write_log(
        L_INFO, flqAppLogAspect("flq_metrics"), n.context->getName(), __FILE__, __LINE__,
        "operator " + n.context->getName() + (so_far ? " metrics so far: " : " metrics: ") + text);
  }
}

}  // namespace FLQ
