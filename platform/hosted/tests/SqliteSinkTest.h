// The vehicle-activity persist operator on an SQLite file of its own, for the tests of the database
// writer's rules: the operator under a harness, the file's rows, another connection's write lock,
// and the log lines of one kind.
#pragma once

#include <gtest/gtest.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "platform/database/testing/Backends.h"
#include "platform/hosted/JDBCKindOperator.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace FLQ::JNI {

class SqliteSinkTest : public ::testing::Test {
 protected:
  // Each entry of `extra` replaces a default. The default lock wait is 0.05 s, so another writer's
  // lock fails a write almost at once; tests that need waits pass a larger `dbBusyTimeoutSeconds`.
  std::unique_ptr<testing::OperatorHarness> sink(std::map<std::string, std::string> extra = {}) {
    std::map<std::string, std::string> constants = {{"dbHost", "localhost"},
                                                    {"dbPort", "5432"},
                                                    {"dbName", "lumo"},
                                                    {"dbSchema", "lumo"},
                                                    {"dbUser", "lumo"},
                                                    {"dbPassword", ""},
                                                    {"dbPoolMaxSize", "2"},
                                                    {"dbDaoClass", "VehicleActivityDAO"},
                                                    {"dbDaoMethod", "insert"},
                                                    {"dbBackend", "sqlite"},
                                                    {"dbBusyTimeoutSeconds", "0.05"},
                                                    {"serialize", "false"}};
    for (auto& [k, v] : extra) constants[k] = v;
    return std::make_unique<testing::OperatorHarness>(
        [](OperatorContext& c) {
          // A persist-kind operator with `VehicleActivityDAO::insert`; it has no outputs, so its
          // effect is seen only in the file's rows, its metrics and its log.
          return std::make_unique<JDBCKindOperator>(c, JDBCKind::kPersist);
        },
        testing::HarnessOptions{.name = "siriSink::siriDBSink",
                                .constants = constants,
                                .inputs = 1,
                                .outputs = 0,
                                .dataDirectory = dir_.path()});
  }
  // Every call makes a new, separate connection to the sink's file in `dir_`. Its 5 s busy timeout
  // makes the test's own reads wait out a write under way rather than fail.
  std::unique_ptr<soci::session> open() {
    auto s = std::make_unique<soci::session>(*soci::factory_sqlite3(),
                                             "db=" + dir_.path() + "/lumo.sqlite");
    *s << "PRAGMA busy_timeout=5000";
    return s;
  }
  // Opens its own connection for each count, so it sees only rows already committed.
  int storedRows() {
    int n = 0;
    *open() << "SELECT COUNT(*) FROM vehicle_activity", soci::into(n);
    return n;
  }
  // Holds the database's write lock, as another writer would, until release().
  struct WriteLock {
    // `BEGIN IMMEDIATE` takes the write lock at once. It waits up to the 5 s busy timeout if the
    // sink is writing.
    explicit WriteLock(std::unique_ptr<soci::session> s) : session(std::move(s)) {
      *session << "BEGIN IMMEDIATE";
    }
    void release() {
      // Safe to call twice: the reset session makes the destructor's call do nothing after an
      // explicit `release()`.
      if (session) *session << "COMMIT";
      session.reset();
    }
    ~WriteLock() { release(); }
    std::unique_ptr<soci::session> session;
  };
  // The log lines that hold `part`.
  static int linesWith(const testing::OperatorHarness& h, const std::string& part) {
    int n = 0;
    // Counts records, not occurrences: a line that holds `part` twice counts once.
    for (const LogRecord& r : h.logRecords()) n += r.text.find(part) != std::string::npos;
    return n;
  }
  static bool waitFor(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    // `done` is checked before the deadline. The wait returns true at once if `done` already
    // holds, and returns false at the first check after the deadline without trying `done` again.
    for (auto end = std::chrono::steady_clock::now() + limit; !done();) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  // A fresh directory for each test, so every test starts from its own empty database file.
  lumo::database::testing::TempDir dir_;
};

}  // namespace FLQ::JNI
