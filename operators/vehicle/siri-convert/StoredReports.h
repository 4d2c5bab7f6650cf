// The newest report that vehicle_activity holds for each vehicle on each journey, read once at
// start, so that a report the feed sends again after a restart (a producer resending its last
// delivery on reconnect) is told a repeat as it would have been before the stop.
//
// load() reads the newest kRecentRows rows of the table (by id: the rows stored last), grouped by
// vehicle and dated vehicle journey, on the database that the operator's constants name: the
// database operators' connection settings (dbHost, dbPort, dbName, dbSchema, dbUser, dbPassword)
// and the shared ones (SharedDatabaseSettings; SQLite files in the processing element's data
// directory). It waits out the schema's migration and another session's lock as every database
// operator does at start (MigrationAtStart, LockWaitAtStart), and throws
// FLQRuntimeOperatorException naming the operator when the database cannot be read. Called on the
// constructing thread; the object is then the caller's, not thread-safe.
#pragma once

#include <cstddef>
#include <unordered_map>

#include "platform/runtime/Operator.h"

namespace siriHandler {

class StoredReports {
 public:
  // The rows looked at: an hour of 2,000 buses reporting every 30 s, and a few seconds' read.
  static constexpr long long kRecentRows = 250000;

  static StoredReports load(FLQ::Operator& op);

  // Whether `recorded` is the newest recorded time stored for `vehicle` on `journey`, to the
  // nanosecond.
  bool isNewestStored(const FLQ::ustring& vehicle, const FLQ::ustring& journey,
                      const FLQ::timestamp& recorded) const;
  // Forgets the reports recorded before `seconds` (Unix time).
  void forgetBefore(FLQ::int64 seconds);
  std::size_t size() const { return newest_.size(); }

 private:
  struct Key {
    FLQ::ustring vehicle;
    FLQ::ustring journey;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const;
  };
  std::unordered_map<Key, FLQ::timestamp, KeyHash> newest_;
};

}  // namespace siriHandler
