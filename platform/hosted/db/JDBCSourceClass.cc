/*
 * Runs the query method once when the operator completes, under the shutdown grace, streaming
 * every row to port 0 and ending with one window marker. load() loops over tryQuery. A refusal, or
 * a transient failure after rows went out, throws and stops the operator. A transient failure
 * before any row waits with doubling pauses and runs the query again.
 */
#include "platform/hosted/db/JDBCSourceClass.h"

#include <algorithm>
#include <chrono>

namespace FLQ::JNI {
namespace {

constexpr std::chrono::seconds kWaitLogInterval(60);
constexpr std::chrono::milliseconds kFirstPause(100);
constexpr std::chrono::milliseconds kLongestPause(2000);

}  // namespace

JDBCSourceClass::JDBCSourceClass(Operator& op, const OpSetup& setup) : DatabaseClass(op, setup) {
  if (method().batched()) {
    throw FLQRuntimeOperatorException("data-access method is a batch write, not a query",
                                      op.getName());
  }
}

void JDBCSourceClass::complete() {
  // runWithGrace keeps the grace on a thread of its own while load runs here, so a query under way
  // at the grace's end can be cut.
  runWithGrace([this] { load(); });
}

void JDBCSourceClass::load() {
  using Clock = std::chrono::steady_clock;
  uint64 emitted = 0;
  // The emitter counts every row in emitted across all tries, which tells load whether a retry
  // would deliver rows twice.
  const lumo::database::Emit emit = countingEmit(emitted);
  std::chrono::milliseconds pause = kFirstPause;
  Clock::time_point next_wait_log = Clock::now();
  for (;;) {
    const std::optional<QueryFailure> failure = tryQuery(nullptr, emit, true);
    if (!failure) {
      op().submit(Punctuation::WindowMarker, 0);
      return;
    }
    // This text is scrubbed for the exception messages; logError below scrubs the raw text itself.
    const std::string reason = pool().source().scrub(failure->error);
    if (!failure->transient) {
      throw FLQRuntimeOperatorException(
          "database " + pool().source().describe() + " refused the query: " + reason,
          op().getName());
    }
    // A query cut at the shutdown grace's end: the stop ended the load, no failure did.
    if (op().getShutdownRequested()) return;
    // Rows already delivered cannot be taken back, and a second run would deliver them twice.
    if (emitted > 0) {
      throw FLQRuntimeOperatorException("connection to database " + pool().source().describe() +
                                            " lost after " + std::to_string(emitted) +
                                            " rows of the load: " + reason,
                                        op().getName());
    }
    // next_wait_log starts at now, so the first failure is logged at once and later ones at most
    // every 60 s.
    if (Clock::now() >= next_wait_log) {
      logError("database unavailable, waiting to run the query", failure->error);
      next_wait_log = Clock::now() + kWaitLogInterval;
    }
    // The pause ends early on a shutdown request; the next failed try then returns without a
    // marker.
    op().getPE().blockUntilShutdownRequest(pause.count() / 1000.0);
    // The pauses run 100, 200, 400, 800 and 1600 ms, then stay at 2000 ms.
    pause = std::min(pause * 2, kLongestPause);
  }
}

LUMO_REGISTER_HOSTED_CLASS("com.orvik.qrl.pendar.lumo.db.JDBCSource", JDBCSourceClass);

}  // namespace FLQ::JNI
