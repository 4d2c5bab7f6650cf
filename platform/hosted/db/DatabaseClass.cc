#include "platform/hosted/db/DatabaseClass.h"

#include <soci/soci.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/database/DaoRegistry.h"
#include "platform/database/LockWaitAtStart.h"
#include "platform/database/MigrationAtStart.h"
#include "platform/database/TransientError.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/ShutdownGrace.h"
#include "platform/runtime/StartGate.h"
#include "platform/runtime/Time.h"

namespace FLQ::JNI {
namespace {

using namespace lumo::database;

const DaoMethod& namedMethod(const Operator& op, const OpSetup& setup) {
  const std::string dao_class = setup.get<std::string>("daoClassName").value_or("");
  const std::string dao_method = setup.get<std::string>("daoMethodName").value_or("");
  const DaoMethod* method = DaoRegistry::instance().find(dao_class, dao_method);
  if (method == nullptr) {
    throw FLQRuntimeOperatorException(
        "unknown data-access method '" + dao_method + "' of class '" + dao_class + "'",
        op.getName());
  }
  return *method;
}

}  // namespace

DatabaseClass::DatabaseClass(Operator& op, const OpSetup& setup)
    : DatabaseClass(op, setup, namedMethod(op, setup)) {}

DatabaseClass::DatabaseClass(Operator& op, const OpSetup& setup, const DaoMethod& method)
    : op_(op), method_(&method) {
  log_status_ = setup.get<bool>("logStatus").value_or(false);
  const std::string url_text = setup.get<std::string>("connectionURL").value_or("");
  auto url = ConnectionUrl::parse(url_text);
  if (!url) {
    throw FLQRuntimeOperatorException("connection URL '" + url_text + "' cannot be used",
                                      op.getName());
  }
  settings_ = readSharedDatabaseSettings(op.getContext());
  try {
    DataSourceOptions options;
    options.backend = settings_.backend;
    options.data_directory = op.getPE().getDataDirectory();
    options.busy_timeout_s = settings_.busy_timeout_s;
    options.user = setup.get<std::string>("userName").value_or("");
    options.password = resolvePassword(setup.get<std::string>("password").value_or(""),
                                       settings_.password_env, settings_.password_file);
    pool_ = std::make_unique<ConnectionPool>(DataSource::resolve(*url, options),
                                             setup.get<int32>("db_pool_max_size").value_or(0));
  } catch (const PartThreadNotStarted&) {
    throw;  // the runtime names the operator
  } catch (const std::runtime_error& e) {
    throw FLQRuntimeOperatorException(e.what(), op.getName());
  }
  keeper_ = std::make_unique<GraceKeeper>(op.getPE(), *pool_, settings_.shutdown_grace_s);
}

void DatabaseClass::construct() {
  try {
    pool_->watchMigration(migrationAtStart(op_.getPE(), op_.getName(), pool_->source()));
    LockWaitAtStart(op_.getPE(), *pool_, op_.getName())
        .run(LockWaitAtStart::kMigrationLock, [this] { pool_->acquire(); });
  } catch (const FLQRuntimeException&) {
    throw;
  } catch (const std::exception& e) {
    throw FLQRuntimeOperatorException(
        "database " + pool_->source().describe() + " unusable: " + pool_->source().scrub(e.what()),
        op_.getName());
  }
}

void DatabaseClass::shutdown() {
  std::lock_guard lock(not_processed_mutex_);
  logError(not_processed_.close());
}

void DatabaseClass::runWithGrace(const std::function<void()>& work) {
  // Asked to stop and joined as the work ends, however it ends.
  std::jthread keeper([this](std::stop_token done) { keeper_->keep(done); });
  work();
}

void DatabaseClass::logError(const std::string& what, const std::string& error) const {
  // A driver's text can repeat the whole statement with every bound value of a 5,000-row batch.
  constexpr std::size_t kMaxErrorText = 400;
  std::string text = pool_->source().scrub(error);
  if (text.size() > kMaxErrorText) {
    text = text.substr(0, kMaxErrorText) + "... (" + std::to_string(text.size() - kMaxErrorText) +
           " more characters)";
  }
  write_log(L_ERROR, flqAppLogAspect("database"), op_.getName(), __FILE__, __LINE__,
            op_.getName() + ": " + what + ": " + text);
}

void DatabaseClass::logInfo(const std::string& text) const {
  write_log(L_INFO, flqAppLogAspect("database"), op_.getName(), __FILE__, __LINE__,
            op_.getName() + ": " + text);
}

// A refusal is narrowed by halves: the first half is written; a half refused is split again, and
// a half after one that was written is split at once (the rows refused lie in it). One row
// refused in a group of n costs about 1.5 log2(n) transactions, the rows around it going in big
// ones, where trying each row alone would cost n: at 5,000 rows, the difference between keeping
// up and a backlog without end while a refusal lasts. A first half refused row for row has the
// rest tried row by row, so that a group refused whole costs about n, not 2n. Halves are written
// in order, so rows stored stay in the order taken, each settled after its commit.
std::optional<std::string> DatabaseClass::storeOrNarrow(
    std::span<const Tuple* const> rows, const StoreRows& store,
    const std::function<void(std::size_t)>& settled) {
  try {
    auto session = pool().acquire();
    auto rethrowUnlessRefusal = [&](const std::exception& e) {
      pool().checkFile();  // a commit refused because the file is gone refused no row
      if (!session.connection().answers()) {
        session.discard();
        throw;
      }
      if (lumo::database::isTransientError(e)) throw;
    };
    // Writes `some`: whole, unless a row of it is known to be refused (then it is split at once;
    // a single row is always tried); returns how many of its rows were refused.
    std::function<std::size_t(std::span<const Tuple* const>, bool)> storeNarrowing =
        [&](std::span<const Tuple* const> some, bool holds_a_refusal) -> std::size_t {
      if (!holds_a_refusal || some.size() == 1) {
        try {
          store(session, some);
          settled(some.size());
          return 0;
        } catch (const std::exception& e) {
          rethrowUnlessRefusal(e);
          if (some.size() == 1) {
            logError(refused_.add(1, some[0]->toString(), e.what(), RowTally::Clock::now()));
            metric("nRowsRefused").incrementValue();
            settled(1);
            return 1;
          }
        }
      }
      const std::size_t half = some.size() / 2;
      const std::size_t first = storeNarrowing(some.first(half), false);
      if (first < half) return first + storeNarrowing(some.subspan(half), first == 0);
      // Every row of the first half refused: the rest is likely refused too (a constraint
      // that every row breaks), and halving it would cost twice the rows in transactions.
      std::size_t rest = 0;
      for (const Tuple* const& row : some.subspan(half)) {
        rest += storeNarrowing(std::span<const Tuple* const>(&row, 1), false);
      }
      return first + rest;
    };
    storeNarrowing(rows, false);
    return std::nullopt;
  } catch (const DatabaseFileLost&) {
    throw;
  } catch (const std::exception& e) {
    return pool().source().scrub(e.what());
  }
}

std::optional<DatabaseClass::QueryFailure> DatabaseClass::tryQuery(const Tuple* input,
                                                                   const Emit& emit,
                                                                   bool streamed) {
  try {
    auto session = pool_->acquire();
    try {
      const GraceKeeper::Work running(*keeper_);
      if (streamed) {
        method_->stream(*session, input, emit);
      } else {
        method_->run(*session, input, emit);
      }
      return std::nullopt;
    } catch (const std::exception& e) {
      pool_->checkFile();
      const bool lost = !session.connection().answers();
      if (lost) session.discard();
      return QueryFailure{e.what(), lost || lumo::database::isTransientError(e)};
    }
  } catch (const DatabaseFileLost&) {
    throw;
  } catch (const std::exception& e) {
    return QueryFailure{e.what(), true};
  }
}

Emit DatabaseClass::countingEmit(uint64& emitted) const {
  return [this, &emitted](const Tuple& t, uint32 port) {
    ++emitted;
    op_.submit(t, port);
  };
}

// Once shutdown is requested, a retry pause is cut at the grace's end rather than at the request:
// the pause is what keeps a down database from being hammered.
bool DatabaseClass::runQuery(const Tuple* input, int attempts, bool streamed, float64 wait_s) {
  std::chrono::milliseconds backoff(100);
  uint64 emitted = 0;
  const Emit emit = countingEmit(emitted);
  const float64 wait_until = Functions::Time::getTimestampInSecs() + wait_s;
  ShutdownGrace grace(op_.getPE(), keeper_->graceSeconds());
  std::string last_error;
  for (int attempt = 1;; ++attempt) {
    if (grace.over()) {  // no query starts after the grace
      notProcessedAtStop(input, last_error);
      return false;
    }
    const std::optional<QueryFailure> failure = tryQuery(input, emit, streamed);
    if (!failure) {
      if (attempt > 1) logInfo("database reachable again");
      return true;
    }
    last_error = failure->error;
    // A query the grace's end cut short is no outage: the records-not-processed line says it.
    if (grace.over()) {
      notProcessedAtStop(input, last_error);
      return false;
    }
    // Records already emitted cannot be taken back; a second run would emit them twice.
    const bool out_of_tries = wait_s > 0 ? Functions::Time::getTimestampInSecs() >= wait_until
                                         : attempts > 0 && attempt >= attempts;
    if (!failure->transient || emitted > 0 || out_of_tries) {
      logError(input ? "record not processed (" + input->toString() + ")" : "query not run",
               failure->error);
      metric("nRecordsFailed").incrementValue();
      return false;
    }
    if (attempt == 1) {
      logError(wait_s > 0 ? "database unavailable, waiting for it up to " +
                                std::to_string(static_cast<long long>(wait_s)) + " s"
                          : "database unavailable, retrying",
               failure->error);
    }
    if (op_.getShutdownRequested()) {
      grace.secondsLeft();  // sets its end
      std::this_thread::sleep_until(
          std::min(std::chrono::steady_clock::now() + backoff, *grace.ends()));
    } else {
      op_.getPE().blockUntilShutdownRequest(backoff.count() / 1000.0);
    }
    backoff = std::min(backoff * 2, std::chrono::milliseconds(2000));
  }
}

void DatabaseClass::notProcessedAtStop(const Tuple* input, const std::string& error) {
  metric("nRecordsFailed").incrementValue();
  const std::string& table = method_->table();
  if (const std::string work = method_->redoneAtNextStart(); !work.empty()) {
    op_.getPE().reportRedone(work, op_.getName(), 1);
  } else {
    op_.getPE().reportLoss(table.empty() ? op_.getName() : table, 1);
  }
  char grace[32];
  std::snprintf(grace, sizeof grace, "%.1f", keeper_->graceSeconds());
  const std::string reason = std::string("not processed within the shutdown grace of ") + grace +
                             " s" + (error.empty() ? "" : ": " + error);
  std::lock_guard lock(not_processed_mutex_);
  logError(not_processed_.add(1, input ? input->toString() : "the query", reason,
                              RowTally::Clock::now()));
}

void DatabaseClass::emitFailureRecord(const Tuple& input) {
  uint32 port = 0;
  if (auto record = method_->failureRecord(input, port)) op_.submit(*record, port);
}

}  // namespace FLQ::JNI
