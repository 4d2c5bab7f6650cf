/*
 * Implements the native side of the KyvDBSink hosted class as a batch sink. Each incoming record,
 * whether a tuple or a raw buffer, is copied into a ForecastWithMessage, gets its routing-message
 * XML at once, and goes to the base class's buffer. The base class batches records and calls
 * storeRows, which writes forecast, stop and message rows in one transaction. Only after that
 * commit does storeRows submit one RoutingMessage per record. The constructor takes the window
 * sizes from the set-up and checks the URL on PostgreSQL.
 */
#include "operators/eta/kyv-db-sink/KyvDBSinkOperator.h"

#include <soci/soci.h>

#include <algorithm>
#include <vector>

#include "operators/eta/kyv-db-sink/RoutingMessageXml.h"
#include "operators/eta/records/DenormalizedForecast.h"
#include "operators/eta/records/RoutingMessage.h"

using com::orvik::qrl::pendar::lumo::main::DenormalizedForecast;
using com::orvik::qrl::pendar::lumo::main::RoutingMessage;
using com::orvik::qrl::pendar::lumo::main::StopEta;
using lumo::database::ParentChildInsertMethod;

namespace {

// One row of kyv_routing_message.
struct RoutingMessageRow : FLQ::TupleBase<RoutingMessageRow> {
  // Gets the forecast row's generated id inside the transaction, after the parent rows are
  // inserted.
  FLQ::int64 forecastRef = 0;
  FLQ::ustring routingMessage;
  FLQ_TUPLE(RoutingMessageRow, "tuple<int64 forecastRef,ustring routingMessage>", forecastRef,
            routingMessage)
};

// A record as the sink buffers it: with its message text, built on the delivery thread that
// hands it over. The writer writes the batches one after the other on one thread (the ids of
// kyv_routing_message grow in the order the JMS sink reads them), so building the text there
// held up every write; at 10,000 records/s on PostgreSQL the routing messages fell behind.
struct ForecastWithMessage final : DenormalizedForecast {
  // Set in accept() and read back by a downcast in storeRows.
  FLQ::ustring message;
};

// Collects only int32 values named "[window].0", in set-up order. Entries with another name or
// value type are skipped, so a missing or mistyped value shows up as a wrong count in windowSize.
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
  // The count is checked on every call, so either index fails the same way; five values, for
  // example, give "has 5 values, not 6".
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

// Accepts one to five decimal digits whose value lies in 1 to 65535; the length limit keeps stoi
// in range. "70000" passes the digit test but fails the range, "54x2" fails the digit test, and ""
// fails at once.
bool isPort(const std::string& s) {
  if (s.empty() || s.size() > 5) return false;
  if (!std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  const int port = std::stoi(s);
  return port >= 1 && port <= 65535;
}

}  // namespace

// Built once and shared. It inserts one kyv_forecast row per record with these twenty columns and
// one kyv_forecast_stop row per element of eta.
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
    : BatchSinkClass(op, setup, forecastMethod(), "record"),
      message_method_("kyv_routing_message", {"forecastRef", "routingMessage"}) {
  const std::vector<FLQ::int32> window = windowValues(setup);
  // With the set-up 2, 0, 1, 50, 2, 5, index 3 gives 50 records and index 5 gives 5 seconds, so a
  // batch closes at 50 records or after 5 seconds.
  const FLQ::int32 count = windowSize(op, window, 3, "record count A");
  configure(count, std::chrono::seconds(windowSize(op, window, 5, "time B")), std::nullopt,
            kGroupRecords);
  // With any other level, or none, per-batch logging depends on logStatus() alone.
  const std::string level = setup.get<std::string>("trace_level").value_or("");
  trace_ = level == "debug" || level == "trace";
  // URL parts are checked only on PostgreSQL. A later check overwrites an earlier fault, so with
  // an empty host and a bad port only the port is reported.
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
  // Each metric reads zero before the first batch is written.
  for (const char* m : {"nRowsWritten", "nMessagesSubmitted", "nRowsRefused"}) {
    metric(m).setValue(0);
  }
}

// The buffer owns the clone, so the caller's tuple is not needed after this call.
void KyvDBSinkOperator::processTuple(const FLQ::Tuple& tuple, FLQ::uint32) {
  accept(tuple.clone());
}

void KyvDBSinkOperator::processRaw(const FLQ::JNI::NativeByteBuffer& buffer, FLQ::uint32) {
  accept(buffer.read());
}

// The XML is built on the caller's thread before ownership passes to the base class's buffer.
void KyvDBSinkOperator::accept(std::unique_ptr<FLQ::Tuple> record) {
  // Another type is a wiring fault: it stops the operator here rather than being refused later.
  auto buffered = std::make_unique<ForecastWithMessage>();
  // Only the DenormalizedForecast part is assigned here; message stays empty until the next line.
  static_cast<DenormalizedForecast&>(*buffered) = std::move(record->as<DenormalizedForecast>());
  buffered->message = FLQ::ustring(kyv::routingMessageXml(*buffered));
  BatchSinkClass::accept(std::move(buffered));
}

// Only the final marker does anything. The input is closed first, so the wait covers a fixed set
// of records.
void KyvDBSinkOperator::processPunctuation(FLQ::Punctuation punct, FLQ::uint32) {
  if (punct != FLQ::Punctuation::FinalMarker) return;
  closeInput();
  waitWritten();
}

void KyvDBSinkOperator::storeRows(lumo::database::ConnectionPool::Lease& lease,
                                  std::span<const FLQ::Tuple* const> rows) {
  // messages[i] pairs with rows[i]. message_view points into messages, which is sized once and
  // never resized, so those pointers stay valid.
  std::vector<RoutingMessageRow> messages(rows.size());
  std::vector<const FLQ::Tuple*> message_view;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Every buffered record is one that accept() made.
    messages[i].routingMessage = static_cast<const ForecastWithMessage&>(*rows[i]).message;
    message_view.push_back(&messages[i]);
  }
  {
    // If insert or write throws, tx is destroyed uncommitted and soci rolls it back. No forecast
    // row then stays without its message row, and nothing below runs.
    soci::transaction tx(*lease);
    const std::vector<long long> ids = forecastMethod().insert(lease.connection(), rows);
    // The insert returns one id per parent row in input order, and each message row refers to its
    // forecast through that id.
    for (std::size_t i = 0; i < rows.size(); ++i) messages[i].forecastRef = ids[i];
    message_method_.write(lease.connection(), message_view);
    tx.commit();
  }
  // Counted after the commit, so a rolled-back batch adds nothing.
  metric("nRowsWritten").incrementValue(static_cast<FLQ::int64>(rows.size()));
  if (trace_ || logStatus()) logInfo("wrote " + std::to_string(rows.size()) + " records");
  // Only now: a message must never announce a row that a rollback took back.
  for (RoutingMessageRow& m : messages) {
    // The text is moved out, since messages is not used again.
    RoutingMessage out;
    out.routingMessage = std::move(m.routingMessage);
    // Messages go to output 0 in row order, one per record.
    op().submit(out, 0);
    metric("nMessagesSubmitted").incrementValue();
  }
}

LUMO_REGISTER_HOSTED_CLASS("com.orvik.qrl.pendar.lumo.windowing.KyvDBSinkOperator",
                           KyvDBSinkOperator);
