// At start-up, another session's lock is waited out, as the writers wait it out while lumo runs,
// rather than taken for a database lumo cannot use: a table held by VACUUM FULL or ALTER TABLE,
// the schema's migration lock held by a `lumo migrate` beside this one, the SQLite file's lock held
// by another process's transaction. A restart in a maintenance window must not leave the service
// down.
//
// run() runs a start-up step (opening the first session, a first read) and, while it fails for a
// lock time-out (isLockTimeout), tries it again after a pause (100 ms doubling up to 2 s) until it
// gets through or a shutdown is requested. The first time-out is said once on the log (error
// level) and on standard error, naming what it waits for and the database's reason, then on the
// log at most once a minute with how long it has waited, and once when the step got through. A
// shutdown request ends the wait within about kLookEvery, during any try, the first included: a
// thread of the wait's own watches for the request from before the first try until the step got
// through, and at the request cuts the pool's waits for a lock (SQLite, the journal switch of a
// session being opened included) and cancels the statements of its sessions (PostgreSQL, the
// migration lock's wait included), again every kLookEvery, since a cancel that reaches the server
// between two statements of the step cancels nothing. Any other failure is rethrown at once, so
// what waiting cannot mend (a wrong password, a missing schema, a refused query) still stops the
// start. Called on the constructing thread.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "platform/database/ConnectionPool.h"
#include "platform/runtime/ProcessingElement.h"

namespace lumo::database {

class LockWaitAtStart {
 public:
  // What a step waits for when the caller cannot say better: on PostgreSQL the migration's lock,
  // the only one a first session takes.
  static constexpr const char* kMigrationLock = "the schema migration lock";
  static constexpr std::chrono::seconds kSayEvery{60};
  static constexpr std::chrono::milliseconds kLookEvery{100};

  // `who` names the operator on the log.
  LockWaitAtStart(FLQ::ProcessingElement& pe, ConnectionPool& pool, std::string who)
      : pe_(pe), pool_(pool), who_(std::move(who)) {}

  // Runs `step` as said above; `what` names the lock it may wait for on PostgreSQL ("the table
  // journey_trajectory"); on SQLite it is always the file's. Throws
  // FLQ::FLQRuntimeStopDuringStartException naming the operator when a shutdown request ended the
  // wait, FLQ::PartThreadNotStarted when the system makes no thread for the watch, and what the
  // step throws otherwise.
  void run(const std::string& what, const std::function<void()>& step);

 private:
  // Runs the step once; the text of the lock time-out when it hit one, nothing when it got
  // through.
  std::optional<std::string> tryOnce(const std::function<void()>& step);
  // The watching thread's loop, until `done`.
  void watch(std::stop_token done);
  void log(bool error, const std::string& text) const;

  FLQ::ProcessingElement& pe_;
  ConnectionPool& pool_;
  std::string who_;
};

}  // namespace lumo::database
