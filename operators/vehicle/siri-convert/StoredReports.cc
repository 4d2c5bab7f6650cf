// Reads, from vehicle_activity (recordtime in nanoseconds since the epoch, UTC):
//   SELECT vehicle, datedvehiclejourneyref, MAX(recordtime) over the rows whose id lies within
//   kRecentRows of the largest, grouped by vehicle and journey.
// The primary key bounds the read, so a start on a big table costs no more than on a small one.
#include "operators/vehicle/siri-convert/StoredReports.h"

#include <soci/soci.h>

#include <string>
#include <vector>

#include "platform/database/ConnectionPool.h"
#include "platform/database/ConnectionUrl.h"
#include "platform/database/LockWaitAtStart.h"
#include "platform/database/MigrationAtStart.h"
#include "platform/database/Secret.h"
#include "platform/database/SharedDatabaseSettings.h"
#include "platform/runtime/Errors.h"

namespace siriHandler {
namespace {

namespace db = lumo::database;

// recordtime is stored as nanoseconds since the epoch; this splits it into whole seconds and the
// remainder, so 1700000000123456789 becomes 1700000000 s and 123456789 ns.
constexpr long long kNanosPerSecond = 1000000000LL;
// Rows per bulk fetch: each fetch fills the three vectors with at most this many rows.
constexpr std::size_t kFetchRows = 1000;

}  // namespace

// Multiplying the journey's hash by 31 keeps a key whose vehicle and journey texts are swapped
// from always landing in the same bucket.
std::size_t StoredReports::KeyHash::operator()(const Key& k) const {
  const std::hash<FLQ::ustring> h;
  return h(k.vehicle) ^ (h(k.journey) * 31);
}

// The connection settings are read before the try, so their failures are not wrapped in the
// operator exception below.
StoredReports StoredReports::load(FLQ::Operator& op) {
  const FLQ::OperatorContext& context = op.getContext();
  db::ConnectionUrl url;
  url.host = context.requiredRTC<std::string>("dbHost");
  url.port = context.requiredRTC<std::string>("dbPort");
  url.database = context.requiredRTC<std::string>("dbName");
  url.schema = context.requiredRTC<std::string>("dbSchema");
  const db::SharedDatabaseSettings shared = db::readSharedDatabaseSettings(context);
  db::DataSourceOptions options;
  options.backend = shared.backend;
  options.data_directory = op.getPE().getDataDirectory();
  options.busy_timeout_s = shared.busy_timeout_s;
  options.user = context.requiredRTC<std::string>("dbUser");
  StoredReports stored;
  std::unique_ptr<db::ConnectionPool> pool;
  try {
    options.password = db::resolvePassword(context.requiredRTC<std::string>("dbPassword"),
                                           shared.password_env, shared.password_file);
    // One connection is enough: load runs a single query on the constructing thread.
    pool = std::make_unique<db::ConnectionPool>(db::DataSource::resolve(url, options), 1);
    pool->watchMigration(db::migrationAtStart(op.getPE(), op.getName(), pool->source()));
    db::LockWaitAtStart wait(op.getPE(), *pool, op.getName());
    // Acquiring a connection under the migration lock waits until the schema's migration is over,
    // before the table is read.
    wait.run(db::LockWaitAtStart::kMigrationLock, [&] { pool->acquire(); });
    wait.run("the table vehicle_activity", [&] {
      // Each run of this callback starts from an empty map.
      stored.newest_.clear();
      auto session = pool->acquire();
      std::vector<std::string> vehicles(kFetchRows), journeys(kFetchRows);
      std::vector<long long> times(kFetchRows);
      // soci::use binds a variable, so the constant is copied into a local of the bound type.
      const long long recent = kRecentRows;
      soci::statement rows =
          (session->prepare
               << "SELECT vehicle, datedvehiclejourneyref, MAX(recordtime)"
                  " FROM vehicle_activity WHERE id > (SELECT COALESCE(MAX(id), 0)"
                  " FROM vehicle_activity) - :n GROUP BY vehicle, datedvehiclejourneyref",
           soci::use(recent), soci::into(vehicles), soci::into(journeys), soci::into(times));
      rows.execute();
      // soci shrinks the vectors to the rows each fetch returned, so the loop reads size() and
      // then restores kFetchRows for the next batch.
      while (rows.fetch()) {
        for (std::size_t i = 0; i < vehicles.size(); ++i) {
          stored.newest_[{vehicles[i], journeys[i]}] = FLQ::timestamp(
              times[i] / kNanosPerSecond, static_cast<FLQ::uint32>(times[i] % kNanosPerSecond));
        }
        vehicles.resize(kFetchRows);
        journeys.resize(kFetchRows);
        times.resize(kFetchRows);
      }
    });
  } catch (const FLQ::FLQRuntimeException&) {
    // Runtime exceptions pass unchanged; only other errors are wrapped with the operator's name.
    throw;
  } catch (const std::exception& e) {
    // Once the pool exists, the message goes through its source's scrub before it is thrown.
    const std::string why = pool ? pool->source().scrub(e.what()) : std::string(e.what());
    throw FLQ::FLQRuntimeOperatorException(
        "cannot read the newest stored positions from vehicle_activity: " + why, op.getName());
  }
  return stored;
}

bool StoredReports::isNewestStored(const FLQ::ustring& vehicle, const FLQ::ustring& journey,
                                   const FLQ::timestamp& recorded) const {
  // Skips the lookup when nothing was stored, as on an empty table.
  if (newest_.empty()) return false;
  const auto it = newest_.find({vehicle, journey});
  return it != newest_.end() && it->second == recorded;
}

void StoredReports::forgetBefore(FLQ::int64 seconds) {
  // Compares whole seconds: with seconds 100, an entry at 99.9 s goes and one at 100.5 s stays.
  std::erase_if(newest_, [&](const auto& e) { return e.second.getSeconds() < seconds; });
}

}  // namespace siriHandler
