#include "operators/eta/kyv-db-sink/KyvDBSinkOperator.h"

#include <soci/soci.h>

#include <algorithm>
#include <optional>
#include <thread>
#include <vector>

#include "operators/eta/kyv-db-sink/RoutingMessageXml.h"
#include "operators/eta/records/DenormalizedForecast.h"
#include "operators/eta/records/RoutingMessage.h"
#include "platform/runtime/ShutdownGrace.h"

using com::orvik::qrl::pendar::lumo::main::DenormalizedForecast;
using com::orvik::qrl::pendar::lumo::main::RoutingMessage;
using com::orvik::qrl::pendar::lumo::main::StopEta;
using lumo::database::ParentChildInsertMethod;

namespace {

// One row of kyv_routing_message.
struct RoutingMessageRow : FLQ::TupleBase<RoutingMessageRow> {
  FLQ::int64 forecastRef = 0;
  FLQ::ustring routingMessage;
  FLQ_TUPLE(RoutingMessageRow, "tuple<int64 forecastRef,ustring routingMessage>", forecastRef,
            routingMessage)
};

std::vector<FLQ::int32> windowValues(const FLQ::JNI::OpSetup& setup) {
  std::vector<FLQ::int32> values;
  for (const auto& e : setup.entries()) {
    if (e.name != "[window].0") continue;
    if (const FLQ::int32* v = std::get_if<FLQ::int32>(&e.value)) values.push_back(*v);
  }
  return values;
}

FLQ::int32 windowSize(const FLQ::Operator& op, const std::vector<FLQ::int32>& values,
                      std::size_t index, const char* what) {
  if (values.size() != 6) {
    throw FLQ::FLQRuntimeOperatorException(
        "the window of input 0 has " + std::to_string(values.size()) + " values, not 6",
        op.getName());
  }
  if (values[index] < 1) {
    throw FLQ::FLQRuntimeOperatorException(std::string("the window's ") + what + " is " +
                                               std::to_string(values[index]) + ", not at least 1",
                                           op.getName());
  }
  return values[index];
}

bool isPort(const std::string& s) {
  if (s.empty() || s.size() > 5) return false;
  if (!std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  const int port = std::stoi(s);
  return port >= 1 && port <= 65535;
}

constexpr std::size_t kDefaultBufferRows = 100000;
constexpr double kDefaultShutdownGraceSeconds = 30;

}  // namespace

const ParentChildInsertMethod& KyvDBSinkOperator::forecastMethod() {
  static const ParentChildInsertMethod method(
      {"kyv_forecast",
       {"datedVehicleJourneyRef",
        "dataFrameRef",
        "vehicle",
        "offset",
        "time",
        "forecastTime",
        "recordTime",
        "rawLongitude",
        "rawLatitude",
        "projectedLongitude",
        "projectedLatitude",
        "projectedOffset",
        "distance",
        "atStop",
        "speed",
        "onRoute",
        "delay",
        "validFlag",
        "timeOffset",
        "nearestStopID"}},
      lumo::database::listElements<StopEta>("eta"),
      {"kyv_forecast_stop", {"stop", "seq", "arrive", "depart", "confidence"}}, "forecastRef");
  return method;
}

KyvDBSinkOperator::KyvDBSinkOperator(FLQ::Operator& op, const FLQ::JNI::OpSetup& setup)
    : DatabaseClass(op, setup, forecastMethod()),
      window_count_(windowSize(op, windowValues(setup), 3, "record count A")),
      window_time_(windowSize(op, windowValues(setup), 5, "time B")),
      capacity_(optionalSetting<FLQ::uint32>(op, "dbRetryBufferRows", kDefaultBufferRows)),
      shutdown_grace_(optionalSetting<FLQ::float64>(op, "dbShutdownGraceSeconds",
                                                    kDefaultShutdownGraceSeconds)),
      message_method_("kyv_routing_message", {"forecastRef", "routingMessage"}) {
  const std::string level = setup.get<std::string>("trace_level").value_or("");
  trace_ = level == "debug" || level == "trace";
  if (capacity_ == 0)
    throw FLQ::FLQRuntimeOperatorException("dbRetryBufferRows is 0", op.getName());
  if (!(shutdown_grace_.count() >= 0)) {
    throw FLQ::FLQRuntimeOperatorException("dbShutdownGraceSeconds is negative", op.getName());
  }
  if (pool().source().backend() == lumo::database::Backend::kPostgresql) {
    const auto url =
        lumo::database::ConnectionUrl::parse(setup.get<std::string>("connectionURL").value_or(""));
    std::string fault;
    if (url->host.empty()) fault = "an empty host";
    if (url->database.empty()) fault = "an empty database name";
    if (!isPort(url->port)) fault = "the port '" + url->port + "', not a number from 1 to 65535";
    if (!fault.empty()) {
      throw FLQ::FLQRuntimeOperatorException("connection URL has " + fault, op.getName());
    }
  }
  for (const char* m : {"nRowsWritten", "nMessagesSubmitted", "nRowsRefused", "nRowsDropped",
                        "nRowsLost", "nRowsBuffered"}) {
    metric(m).setValue(0);
  }
}

void KyvDBSinkOperator::processTuple(const FLQ::Tuple& tuple, FLQ::uint32) {
  accept(tuple.clone());
}

void KyvDBSinkOperator::processRaw(const FLQ::JNI::NativeByteBuffer& buffer, FLQ::uint32) {
  accept(buffer.read());
}

void KyvDBSinkOperator::accept(std::unique_ptr<FLQ::Tuple> record) {
  // Another type is a wiring fault: it stops the operator here rather than being refused later.
  (void)record->as<DenormalizedForecast>();
  std::unique_lock lock(mutex_);
  has_room_.wait(lock,
                 [this] { return buffer_.size() < capacity_ || !reachable_ || writer_done_; });
  if (writer_done_) {
    lock.unlock();
    logError("record lost (" + record->toString() + ")",
             "it arrived after the writer stopped at shutdown");
    metric("nRowsLost").incrementValue();
    return;
  }
  if (buffer_.size() >= capacity_) {
    const std::string reason = "retry buffer full (" + std::to_string(capacity_) +
                               " records) while the database is unavailable: " + last_error_;
    lock.unlock();
    logError("record dropped (" + record->toString() + ")", reason);
    metric("nRowsDropped").incrementValue();
    return;
  }
  buffer_.push_back({std::move(record), Clock::now()});
  metric("nRowsBuffered").setValue(static_cast<FLQ::int64>(buffer_.size()));
  has_rows_.notify_one();
}

void KyvDBSinkOperator::processPunctuation(FLQ::Punctuation punct, FLQ::uint32) {
  if (punct != FLQ::Punctuation::FinalMarker) return;
  std::unique_lock lock(mutex_);
  input_closed_ = true;
  has_rows_.notify_all();
  // Only records taken are waited for: an input wired to nothing is closed before the writer
  // thread exists, and with nothing taken there is nothing to write first.
  drained_.wait(lock, [this] { return writer_done_ || buffer_.empty(); });
}

void KyvDBSinkOperator::popFront(std::size_t count) {
  std::lock_guard lock(mutex_);
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(count));
  metric("nRowsBuffered").setValue(static_cast<FLQ::int64>(buffer_.size()));
  has_room_.notify_all();
  if (buffer_.empty()) drained_.notify_all();
}

void KyvDBSinkOperator::loseBuffer(const std::string& reason) {
  const std::size_t lost = buffer_.size();
  for (const auto& p : buffer_) logError("record lost (" + p.record->toString() + ")", reason);
  buffer_.clear();
  metric("nRowsBuffered").setValue(0);
  metric("nRowsLost").incrementValue(static_cast<FLQ::int64>(lost));
  logError(std::to_string(lost) + " records not written at shutdown", reason);
}

void KyvDBSinkOperator::store(lumo::database::ConnectionPool::Lease& lease,
                              std::span<const FLQ::Tuple* const> rows) {
  std::vector<RoutingMessageRow> messages(rows.size());
  std::vector<const FLQ::Tuple*> message_view;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    messages[i].routingMessage =
        FLQ::ustring(kyv::routingMessageXml(rows[i]->as<DenormalizedForecast>()));
    message_view.push_back(&messages[i]);
  }
  {
    soci::transaction tx(*lease);
    const std::vector<long long> ids = forecastMethod().insert(lease.connection(), rows);
    for (std::size_t i = 0; i < rows.size(); ++i) messages[i].forecastRef = ids[i];
    message_method_.write(lease.connection(), message_view);
    tx.commit();
  }
  metric("nRowsWritten").incrementValue(static_cast<FLQ::int64>(rows.size()));
  if (trace_ || logStatus()) logInfo("wrote " + std::to_string(rows.size()) + " records");
  // Only now: a message must never announce a row that a rollback took back.
  for (RoutingMessageRow& m : messages) {
    RoutingMessage out;
    out.routingMessage = std::move(m.routingMessage);
    op().submit(out, 0);
    metric("nMessagesSubmitted").incrementValue();
  }
}

bool KyvDBSinkOperator::writeBatch(std::size_t count) {
  std::vector<const FLQ::Tuple*> rows;
  {
    // Only this thread removes records, so the pointers stay valid after the lock is released.
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < count; ++i) rows.push_back(buffer_[i].record.get());
  }
  auto store_rows = [this](lumo::database::ConnectionPool::Lease& session,
                           std::span<const FLQ::Tuple* const> some) { store(session, some); };
  std::optional<std::string> error =
      storeOrNarrow(rows, store_rows, [this](std::size_t n) { popFront(n); });
  if (!error) return true;
  std::lock_guard lock(mutex_);
  last_error_ = *error;
  return false;
}

// Closes a batch at A records, B seconds after its first record, or at the final marker, and
// writes it; retries as JDBCPersist does. Once shutdown is requested the grace period starts.
void KyvDBSinkOperator::complete() {
  std::chrono::milliseconds backoff(100);
  FLQ::ShutdownGrace grace(op().getPE(), shutdown_grace_.count());
  auto graceOver = [&] { return grace.over(); };
  auto batchClosed = [&] {
    return buffer_.size() >= window_count_ ||
           (!buffer_.empty() &&
            (input_closed_ || Clock::now() >= buffer_.front().arrived + window_time_));
  };
  std::unique_lock lock(mutex_);
  for (;;) {
    while (!batchClosed() && !(buffer_.empty() && input_closed_) && !graceOver()) {
      Clock::time_point wake = Clock::now() + std::chrono::milliseconds(200);
      if (!buffer_.empty()) wake = std::min(wake, buffer_.front().arrived + window_time_);
      has_rows_.wait_until(lock, wake);
    }
    if (buffer_.empty()) break;
    const std::size_t count = std::min(buffer_.size(), window_count_);
    lock.unlock();
    const bool written = writeBatch(count);
    lock.lock();
    if (written) {
      backoff = std::chrono::milliseconds(100);
      if (!reachable_) {
        reachable_ = true;
        logInfo("database reachable again");
      }
      continue;
    }
    if (reachable_) {
      reachable_ = false;
      has_room_.notify_all();
      logError(
          "database unavailable, " + std::to_string(buffer_.size()) + " records held for retry",
          last_error_);
    }
    if (graceOver()) {
      loseBuffer(last_error_);
      break;
    }
    Clock::time_point wake = Clock::now() + backoff;
    if (grace.ends()) wake = std::min(wake, *grace.ends());
    lock.unlock();
    std::this_thread::sleep_until(wake);
    lock.lock();
    backoff = std::min(backoff * 2, std::chrono::milliseconds(2000));
  }
  writer_done_ = true;
  has_room_.notify_all();
  drained_.notify_all();
}

void KyvDBSinkOperator::shutdown() {
  std::lock_guard lock(mutex_);
  writer_done_ = true;
  has_room_.notify_all();
  drained_.notify_all();
}

LUMO_REGISTER_HOSTED_CLASS("com.orvik.qrl.pendar.lumo.windowing.KyvDBSinkOperator",
                           KyvDBSinkOperator);
