#include "platform/database/LockWaitAtStart.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/database/Figures.h"
#include "platform/database/TransientError.h"
#include "platform/runtime/Errors.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/StartGate.h"

namespace lumo::database {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

void LockWaitAtStart::log(bool error, const std::string& text) const {
  FLQ::write_log(error ? FLQ::L_ERROR : FLQ::L_INFO, FLQ::flqAppLogAspect("database"), who_,
                 __FILE__, __LINE__, who_ + ": " + text);
}

std::optional<std::string> LockWaitAtStart::tryOnce(const std::function<void()>& step) {
  try {
    step();
    return std::nullopt;
  } catch (const std::exception& e) {
    // Cut or cancelled by the watcher: whatever the database says, the stop ended it.
    if (pe_.getShutdownRequested()) {
      throw FLQ::FLQRuntimeStopDuringStartException(
          "shutdown requested while waiting for another session's lock", who_);
    }
    if (!isLockTimeout(e)) throw;
    return pool_.source().scrub(e.what());
  }
}

// The watch begins before the first try: that try waits a whole lock time-out (a minute with a
// long busy timeout) before anything is said, and a stop then must not wait for it. The pool's
// cut stays once made; the pool is not used after a stop during the start.
void LockWaitAtStart::watch(std::stop_token done) {
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  const auto never = [] { return false; };
  while (!pe_.getShutdownRequested()) {
    woken.wait_for(lock, done, kLookEvery, never);
    if (done.stop_requested()) return;
  }
  pool_.cutWaitsAt(Clock::now());
  while (!done.stop_requested()) {
    pool_.cancelStatements();
    woken.wait_for(lock, done, kLookEvery, never);
  }
}

void LockWaitAtStart::run(const std::string& what, const std::function<void()>& step) {
  std::jthread watching;
  try {
    watching = std::jthread([this](std::stop_token done) { watch(done); });
  } catch (const std::system_error& e) {
    throw FLQ::PartThreadNotStarted("the wait at start for another session's lock", e);
  }
  std::optional<std::string> reason = tryOnce(step);
  if (!reason) return;
  const std::string lock = pool_.source().backend() == Backend::kSqlite
                               ? "the lock of database file " + pool_.source().file()
                               : what;
  const Clock::time_point since = Clock::now();
  const std::string waiting = "waiting at start for " + lock +
                              ", which another session holds; said again at most once a minute";
  log(true, waiting + ": " + *reason);
  std::fprintf(stderr, "lumo: operator %s: %s\n", who_.c_str(), waiting.c_str());
  Clock::time_point next_say = since + kSayEvery;
  for (std::chrono::milliseconds pause(100);;
       pause = std::min(pause * 2, std::chrono::milliseconds(2000))) {
    if (pe_.blockUntilShutdownRequest(std::chrono::duration<double>(pause).count())) {
      throw FLQ::FLQRuntimeStopDuringStartException(
          "shutdown requested while waiting at start for " + lock, who_);
    }
    reason = tryOnce(step);
    if (!reason) {
      log(false,
          "the wait at start for " + lock + " ended after " + secondsText(Clock::now() - since));
      return;
    }
    if (Clock::now() >= next_say) {
      log(true, "still waiting at start for " + lock + ", for " +
                    secondsText(Clock::now() - since) + ": " + *reason);
      next_say = Clock::now() + kSayEvery;
    }
  }
}

}  // namespace lumo::database
