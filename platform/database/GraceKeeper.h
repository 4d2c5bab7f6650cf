// Keeps a database operator's shutdown grace for its threads while they are inside the database's
// client, where they cannot look at the clock themselves (a statement waiting for another
// session's lock, a slow statement): at the shutdown request it cuts the pool's waits for a lock at
// the grace's end (SQLite, ConnectionPool::cutWaitsAt), and from the grace's end it cancels the
// statements of the pool's sessions (PostgreSQL, ConnectionPool::cancelStatements) while work is
// under way, once for each piece of work. On SQLite the sessions look at the grace themselves,
// within their statements (ConnectionPool::interruptStatementsWhen, set up by the constructor), so
// that a write of many rows under way at the grace's end is interrupted there and rolled back,
// and no statement runs to its end after it. The grace counts from the request itself
// (ShutdownGrace), however late anyone looks.
//
// keep() runs on one thread (the operator's, or one it makes for it) until `done` is requested or
// the grace is over with no work under way; Work scopes may be opened on any threads, concurrently.
// The operator itself starts no work once its grace is over (ShutdownGrace::over): the keeper only
// ends what was under way.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>

#include "platform/database/ConnectionPool.h"
#include "platform/runtime/ProcessingElement.h"

namespace lumo::database {

class GraceKeeper {
 public:
  // `grace_s`: seconds from the shutdown request (0 or more). REQUIRES: before the pool's first
  // acquire(); `pe` outlives the pool.
  GraceKeeper(const FLQ::ProcessingElement& pe, ConnectionPool& pool, double grace_s);
  GraceKeeper(const GraceKeeper&) = delete;
  GraceKeeper& operator=(const GraceKeeper&) = delete;

  double graceSeconds() const { return grace_s_; }
  // The keeper's loop. Looks for the request every kLookEvery.
  void keep(std::stop_token done);

  // Database work under way on the calling thread (a write, a query) while it lives: after the
  // grace's end the statement it runs is cancelled.
  class Work {
   public:
    explicit Work(GraceKeeper& keeper);
    ~Work();
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;

   private:
    GraceKeeper& keeper_;
  };

  static constexpr std::chrono::milliseconds kLookEvery{200};

 private:
  const FLQ::ProcessingElement& pe_;
  ConnectionPool& pool_;
  const double grace_s_;
  std::mutex mutex_;  // guards running_, started_ and cancelling_
  std::condition_variable_any changed_;
  int running_ = 0;            // Work scopes open now
  std::uint64_t started_ = 0;  // Work scopes opened so far
  bool cancelling_ = false;    // the grace is over: work is cancelled as it starts
};

}  // namespace lumo::database
