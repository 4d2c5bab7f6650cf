#include "platform/hosted/jms/JMSSinkClass.h"

#include <soci/error.h>

#include <chrono>
#include <cstdio>
#include <optional>

#include "platform/database/LockWaitAtStart.h"
#include "platform/database/MigrationAtStart.h"
#include "platform/database/SharedDatabaseSettings.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/ShutdownGrace.h"
#include "platform/runtime/StartGate.h"
#include "platform/runtime/toolkit/FileSink.h"
#include "records/ConnectionURL.h"

namespace FLQ::JNI {
namespace {

using lumo::messaging::Millis;

// The message text of `tuple`: its first attribute as UTF-8.
std::string textOf(const Tuple& tuple, const std::string& op_name) {
  if (tuple.getNumberOfAttributes() > 0) {
    const ConstValueHandle v = tuple.getAttributeValue(std::size_t(0));
    if (v.getType().type() == std::type_index(typeid(ustring))) return v.as<ustring>().toUTF8();
    if (v.getType().type() == std::type_index(typeid(rstring))) return v.as<rstring>();
  }
  throw FLQRuntimeOperatorException(
      "records of type " + tuple.getTypeString() + " have no text as their first attribute",
      op_name);
}

// The pool of the database that the operator's database settings name, by the rules of the other
// database operators; nullptr without dbName. Every setting is asked for, present or not, the
// shared ones that mean nothing here (dbRetryBufferRows, dbShutdownGraceSeconds: the table is the
// backlog, the connection document's shutdownGraceMs the grace) included, and each is refused at
// its line when it is of the wrong form.
std::unique_ptr<lumo::database::ConnectionPool> databaseOf(const Operator& op) {
  const OperatorContext& context = op.getContext();
  auto setting = [&context](const char* name) { return context.optionalRTC<rstring>(name, ""); };
  const bool given = context.findRTC("dbName") != nullptr;
  const std::string url_text = com::orvik::qrl::pendar::lumo::main::getConnectionURL(
      setting("dbHost"), setting("dbPort"), setting("dbName"), setting("dbSchema"));
  const lumo::database::SharedDatabaseSettings shared =
      lumo::database::readSharedDatabaseSettings(context);
  lumo::database::DataSourceOptions options;
  options.backend = shared.backend;
  options.busy_timeout_s = shared.busy_timeout_s;
  options.user = setting("dbUser");
  const std::string password = setting("dbPassword");
  const int32 size = context.optionalRTC<int32>("dbPoolMaxSize", 1, {.min = 1});
  if (!given) return nullptr;
  try {
    auto url = lumo::database::ConnectionUrl::parse(url_text);
    if (!url) throw std::runtime_error("connection URL '" + url_text + "' cannot be used");
    options.data_directory = op.getPE().getDataDirectory();
    options.password =
        lumo::database::resolvePassword(password, shared.password_env, shared.password_file);
    return std::make_unique<lumo::database::ConnectionPool>(
        lumo::database::DataSource::resolve(*url, options), size);
  } catch (const PartThreadNotStarted&) {
    throw;  // the runtime names the operator
  } catch (const std::exception& e) {
    throw FLQRuntimeOperatorException(e.what(), op.getName());
  }
}

}  // namespace

JMSSinkClass::JMSSinkClass(Operator& op, const OpSetup& setup) : op_(op) {
  const std::string document = setup.get<std::string>("connectionDocument").value_or("");
  try {
    endpoint_ = loadJmsEndpoint(resolveDataPath(op.getPE(), document),
                                setup.get<std::string>("connection").value_or(""),
                                setup.get<std::string>("access").value_or(""));
  } catch (const std::runtime_error& e) {
    throw FLQRuntimeOperatorException(e.what(), op.getName());
  }
  pool_ = databaseOf(op);
  for (const char* m :
       {"nMessagesSent", "nMessagesLost", "nMessagesRefused", "nMessagesBuffered"}) {
    op.getContext().getMetrics().getCustomMetricByName(m).setValue(0);
  }
}

JMSSinkClass::~JMSSinkClass() {
  if (sender_) sender_->close(Millis(0));
}

void JMSSinkClass::construct() {
  if (pool_) {
    lumo::database::ConnectionPool& pool = *pool_;
    try {
      pool.watchMigration(
          lumo::database::migrationAtStart(op_.getPE(), op_.getName(), pool.source()));
      lumo::database::LockWaitAtStart wait(op_.getPE(), pool, op_.getName());
      wait.run(lumo::database::LockWaitAtStart::kMigrationLock, [&] { pool.acquire(); });
      backlog_ = std::make_unique<RoutingMessageBacklog>(std::move(pool_));
      // The sender reads its confirmed mark first, before it connects to the broker.
      wait.run("the table kyv_routing_sent", [&] {
        sender_ = std::make_unique<lumo::messaging::StompSender>(endpoint_.options, *this,
                                                                 backlog_.get());
      });
    } catch (const FLQRuntimeException&) {
      throw;
    } catch (const soci::soci_error& e) {
      throw FLQRuntimeOperatorException(
          "database " + pool.source().describe() + " unusable: " + pool.source().scrub(e.what()),
          op_.getName());
    } catch (const std::exception& e) {
      throw FLQRuntimeOperatorException(e.what(), op_.getName());
    }
  } else {
    try {
      sender_ = std::make_unique<lumo::messaging::StompSender>(endpoint_.options, *this, nullptr);
    } catch (const std::exception& e) {
      throw FLQRuntimeOperatorException(e.what(), op_.getName());
    }
  }
  if (const std::string why = sender_->unavailableReason(); !why.empty()) {
    // The sender logged the outage; whoever starts lumo sees on standard error too why nothing is
    // sent yet, as for a failure at start.
    std::fprintf(stderr, "lumo: operator %s: broker unavailable at start, retrying: %s\n",
                 op_.getName().c_str(), why.c_str());
    return;
  }
  log(false, "connected to broker " + endpoint_.options.host + ":" +
                 std::to_string(endpoint_.options.port) + ", sending to " +
                 endpoint_.options.destination);
}

void JMSSinkClass::log(bool error, const std::string& text) {
  write_log(error ? L_ERROR : L_INFO, flqAppLogAspect("jms"), op_.getName(), __FILE__, __LINE__,
            op_.getName() + ": " + text);
}

void JMSSinkClass::counted(const lumo::messaging::SenderCounts& c) {
  auto& metrics = op_.getContext().getMetrics();
  metrics.getCustomMetricByName("nMessagesSent").setValue(static_cast<int64>(c.sent));
  metrics.getCustomMetricByName("nMessagesLost").setValue(static_cast<int64>(c.lost));
  metrics.getCustomMetricByName("nMessagesRefused").setValue(static_cast<int64>(c.given_up));
  metrics.getCustomMetricByName("nMessagesBuffered").setValue(static_cast<int64>(c.buffered));
}

void JMSSinkClass::processTuple(const Tuple& tuple, uint32) {
  // Refused only once the sender is closed: a stored message then waits for the next start (one
  // given is counted lost and logged by the sender).
  if (!sender_->send(textOf(tuple, op_.getName())) && backlog_) ++stored_after_close_;
}

void JMSSinkClass::processRaw(const NativeByteBuffer& buffer, uint32 port) {
  processTuple(*buffer.read(), port);
}

void JMSSinkClass::processPunctuation(Punctuation punct, uint32) {
  if (punct != Punctuation::FinalMarker) return;
  std::lock_guard lock(mutex_);
  input_closed_ = true;
  closed_.notify_all();
}

// Until the input has ended and every message is confirmed; once shutdown is requested, for the
// grace period at most, and no longer once a second stop request hurries it. A shutdown request
// does not end the input: the operators upstream still write what they accepted and send its
// messages before their final marker comes, and a sender closed at the request would lose those.
void JMSSinkClass::complete() {
  FLQ::ShutdownGrace grace(op_.getPE(),
                           std::chrono::duration<double>(endpoint_.shutdown_grace).count());
  auto graceOver = [&] { return grace.over() || op_.getPE().getShutdownHurried(); };
  {
    std::unique_lock lock(mutex_);
    while (!input_closed_ && !graceOver()) {
      closed_.wait_for(lock, std::chrono::milliseconds(200));
    }
  }
  bool said = false;
  while (!sender_->flush(Millis(200))) {
    if (graceOver()) break;
    if (!said && grace.ends()) {
      // The runtime's drain lines count records between operators, not messages awaiting the
      // broker: without this one, a stop that waits for a silent broker looks hung.
      said = true;
      log(false, waitLine());
    }
  }
  sender_->close(Millis(0));
}

std::string JMSSinkClass::waitLine() const {
  char grace_s[32];
  std::snprintf(grace_s, sizeof grace_s, "%.1f",
                std::chrono::duration<double>(endpoint_.shutdown_grace).count());
  const std::string why = sender_->unavailableReason();
  return "shutting down: waiting up to " + std::string(grace_s) +
         " s for the broker's confirmation of " + std::to_string(sender_->counts().buffered) +
         " messages" + (why.empty() ? "" : " (broker unavailable: " + why + ")") +
         (backlog_ ? "; those it does not confirm stay stored and are sent at the next start"
                   : "; those it does not confirm are lost");
}

// After every record has come: those that came once the sender was closed at the grace's end are
// said together, or a stop would leave stored messages for the next start without a word.
void JMSSinkClass::shutdown() {
  sender_->close(Millis(0));
  if (const std::uint64_t n = stored_after_close_.exchange(0)) {
    log(false, std::to_string(n) +
                   " routing messages came after the stop's grace had ended: they stay stored and "
                   "are sent at the next start");
  }
}

LUMO_REGISTER_HOSTED_CLASS("com.orvik.torrixx.messaging.jms.JMSSink", JMSSinkClass);

}  // namespace FLQ::JNI
